// Running the `kestrix` program: where it is, and a captured run of one of its commands.
import { execFile } from 'child_process';
import * as vscode from 'vscode';

/** The `kestrix` program every part of the extension starts (the `kestrix.path` setting). */
export function kestrixPath(): string {
  const configured = vscode.workspace.getConfiguration('kestrix').get<string>('path');
  const trimmed = (configured ?? '').trim();
  return trimmed === '' ? 'kestrix' : trimmed;
}

export interface KestrixResult {
  stdout: string;
  stderr: string;
}

/** A failed `kestrix` command, with a message a user can act on. */
export class KestrixError extends Error {}

const kMaxOutput = 64 * 1024 * 1024;

/**
 * Runs `kestrix ARGS...` without a shell (the arguments reach it as they are) and resolves
 * with its output once it exits with status 0.
 */
export function runKestrix(args: string[], cwd?: string): Promise<KestrixResult> {
  const program = kestrixPath();
  return new Promise((resolve, reject) => {
    execFile(program, args, { cwd, maxBuffer: kMaxOutput, encoding: 'utf8' }, (error, stdout, stderr) => {
      if (!error) {
        resolve({ stdout, stderr });
        return;
      }
      const code = (error as NodeJS.ErrnoException).code;
      if (code === 'ENOENT' || code === 'EACCES') {
        reject(new KestrixError(
          `Cannot start "${program}" (${code === 'ENOENT' ? 'not found' : 'not executable'}). ` +
          'Set "kestrix.path" to the kestrix program, e.g. /path/to/kestrix/build/bin/kestrix.'));
        return;
      }
      const why = stderr.trim() || error.message;
      reject(new KestrixError(`kestrix ${args[0] ?? ''} failed: ${why}`));
    });
  });
}
