// The workspace's .pythonproj projects, their configurations, and choosing one of them.
import * as path from 'path';
import * as vscode from 'vscode';
import { KestrixError, runKestrix } from './kestrix';

export const kNoProjectMessage =
  'No .pythonproj project in this workspace. Create one with `kestrix project new NAME.pythonproj`.';

/** The project files under a workspace folder (or the whole workspace), sorted by path. */
export async function findProjects(folder?: vscode.WorkspaceFolder): Promise<string[]> {
  const include: vscode.GlobPattern = folder ? new vscode.RelativePattern(folder, '**/*.pythonproj') : '**/*.pythonproj';
  const uris = await vscode.workspace.findFiles(include, '**/node_modules/**');
  return uris.filter((u) => u.scheme === 'file').map((u) => u.fsPath).sort();
}

/** The project's configuration names in its own order, asked of `kestrix project`. */
export async function listConfigurations(project: string): Promise<string[]> {
  const { stdout } = await runKestrix(['project', 'config', project, 'list', '--json'], path.dirname(project));
  let names: unknown;
  try {
    names = JSON.parse(stdout);
  } catch {
    throw new KestrixError(`kestrix project config gave no list of configurations for ${project}.`);
  }
  if (!Array.isArray(names) || !names.every((n) => typeof n === 'string'))
    throw new KestrixError(`kestrix project config gave no list of configurations for ${project}.`);
  return names as string[];
}

/** The workspace folder holding a file, if any. */
export function folderOf(file: string): vscode.WorkspaceFolder | undefined {
  return vscode.workspace.getWorkspaceFolder(vscode.Uri.file(file));
}

/** A path as the user knows it: relative to its workspace folder when inside one. */
export function displayPath(file: string): string {
  const folder = folderOf(file);
  if (!folder) return file;
  const rel = path.relative(folder.uri.fsPath, file);
  return rel.startsWith('..') || path.isAbsolute(rel) ? file : rel;
}

/**
 * The project a command works on: the open .pythonproj file, the only project, or the
 * user's choice. Undefined (after saying why) when there is none or the user cancels.
 */
export async function pickProject(placeHolder: string): Promise<string | undefined> {
  const active = vscode.window.activeTextEditor?.document;
  if (active && active.uri.scheme === 'file' && active.uri.fsPath.endsWith('.pythonproj')) return active.uri.fsPath;
  const projects = await findProjects();
  if (projects.length === 0) {
    void vscode.window.showErrorMessage(kNoProjectMessage);
    return undefined;
  }
  if (projects.length === 1) return projects[0];
  const picked = await vscode.window.showQuickPick(
    projects.map((p) => ({ label: path.basename(p), description: displayPath(p), project: p })),
    { placeHolder });
  return picked?.project;
}

/**
 * The configuration to use: the only one, or the user's choice. Null means "the project's
 * default" (kestrix could not list them); undefined means the user cancelled.
 */
export async function pickConfiguration(project: string): Promise<string | null | undefined> {
  let names: string[];
  try {
    names = await listConfigurations(project);
  } catch (e) {
    void vscode.window.showWarningMessage(`${(e as Error).message} Using the project's first configuration.`);
    return null;
  }
  if (names.length <= 1) return names[0] ?? null;
  return vscode.window.showQuickPick(names, { placeHolder: `Configuration of ${path.basename(project)}` });
}
