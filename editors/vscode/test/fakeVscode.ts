// A small stand-in for the `vscode` module, enough for the providers under test. Import it
// before the extension's modules: it answers their `require('vscode')`.
import * as fs from 'fs';
import * as path from 'path';
// eslint-disable-next-line @typescript-eslint/no-require-imports
const Module = require('module') as { _load: (request: string, ...rest: unknown[]) => unknown };

export interface FakeDocument {
  uri: FakeUri;
  languageId: string;
  isUntitled: boolean;
}

export class FakeUri {
  constructor(readonly scheme: string, readonly fsPath: string) {}
  static file(p: string): FakeUri { return new FakeUri('file', path.resolve(p)); }
  toString(): string { return `${this.scheme}://${this.fsPath}`; }
}

export interface FakeFolder { uri: FakeUri; name: string; index: number }

class RelativePattern {
  constructor(readonly base: FakeFolder | FakeUri | string, readonly pattern: string) {}
}

function walk(dir: string, out: string[]): void {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules') walk(full, out);
    } else if (entry.name.endsWith('.pythonproj')) {
      out.push(full);
    }
  }
}

/** What the tests set and read back. */
export const fake = {
  settings: {} as Record<string, unknown>,
  folders: [] as FakeFolder[],
  activeDocument: undefined as FakeDocument | undefined,
  messages: [] as { level: 'error' | 'warning' | 'info'; text: string }[],
  /** Answers a quick pick; the default cancels it. */
  pick: (items: unknown[]): unknown => { void items; return undefined; },
  reset(): void {
    this.settings = {};
    this.folders = [];
    this.activeDocument = undefined;
    this.messages = [];
    this.pick = () => undefined;
  },
  setFolders(...dirs: string[]): void {
    this.folders = dirs.map((d, index) => ({ uri: FakeUri.file(d), name: path.basename(d), index }));
  },
  openFile(file: string, languageId = 'python'): void {
    this.activeDocument = { uri: FakeUri.file(file), languageId, isUntitled: false };
  },
};

class ProcessExecution {
  constructor(readonly process: string, readonly args: string[], readonly options: { cwd?: string } = {}) {}
}

class Task {
  presentationOptions: unknown;
  constructor(readonly definition: Record<string, unknown>, readonly scope: unknown, public name: string,
              readonly source: string, readonly execution: ProcessExecution, readonly problemMatchers: string[]) {}
}

const vscode = {
  Uri: FakeUri,
  RelativePattern,
  ProcessExecution,
  Task,
  TaskScope: { Global: 1, Workspace: 2 },
  TaskRevealKind: { Always: 1, Silent: 2, Never: 3 },
  TaskPanelKind: { Shared: 1, Dedicated: 2, New: 3 },
  workspace: {
    get workspaceFolders() { return fake.folders.length ? fake.folders : undefined; },
    getConfiguration(section: string) {
      return { get: (key: string) => fake.settings[`${section}.${key}`] };
    },
    getWorkspaceFolder(uri: FakeUri) {
      return fake.folders.find((f) => uri.fsPath === f.uri.fsPath || uri.fsPath.startsWith(f.uri.fsPath + path.sep));
    },
    async findFiles(include: RelativePattern | string) {
      const roots = include instanceof RelativePattern
        ? [typeof include.base === 'string' ? include.base : 'uri' in include.base ? include.base.uri.fsPath : include.base.fsPath]
        : fake.folders.map((f) => f.uri.fsPath);
      const found: string[] = [];
      for (const root of roots) walk(root, found);
      return found.map((f) => FakeUri.file(f));
    },
  },
  window: {
    get activeTextEditor() { return fake.activeDocument ? { document: fake.activeDocument } : undefined; },
    async showErrorMessage(text: string) { fake.messages.push({ level: 'error', text }); return undefined; },
    async showWarningMessage(text: string) { fake.messages.push({ level: 'warning', text }); return undefined; },
    async showInformationMessage(text: string) { fake.messages.push({ level: 'info', text }); return undefined; },
    async showQuickPick(items: unknown[]) { return fake.pick(items); },
  },
};

const load = Module._load;
Module._load = function (request: string, ...rest: unknown[]) {
  if (request === 'vscode') return vscode;
  return load.call(this, request, ...rest);
};
