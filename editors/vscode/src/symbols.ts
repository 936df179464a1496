// Show Symbols: the project's classes, methods and functions from `kestrix symbols --json`
// (the object browser's tree), in a quick pick that goes to the chosen line.
import * as fs from 'fs';
import * as path from 'path';
import * as vscode from 'vscode';
import { KestrixError, runKestrix } from './kestrix';

export interface SymbolNode {
  name: string;
  kind: string;
  line?: number;
  children?: SymbolNode[];
}

export interface SymbolItem extends vscode.QuickPickItem {
  file?: string;
  /** 1-based, as kestrix gives it. */
  line?: number;
}

const kIcons: Record<string, string> = {
  project: '$(project)',
  file: '$(file-code)',
  class: '$(symbol-class)',
  method: '$(symbol-method)',
  function: '$(symbol-function)',
};

function isNode(value: unknown): value is SymbolNode {
  if (typeof value !== 'object' || value === null) return false;
  const n = value as Record<string, unknown>;
  return typeof n.name === 'string' && typeof n.kind === 'string' &&
    (n.line === undefined || typeof n.line === 'number') &&
    (n.children === undefined || (Array.isArray(n.children) && n.children.every(isNode)));
}

/** Reads the answer of `kestrix symbols --json`. */
export function parseSymbols(json: string): SymbolNode[] {
  let tree: unknown;
  try {
    tree = JSON.parse(json);
  } catch {
    throw new KestrixError('kestrix symbols gave no symbol tree (its answer is not JSON).');
  }
  if (!Array.isArray(tree) || !tree.every(isNode)) throw new KestrixError('kestrix symbols gave no symbol tree.');
  return tree;
}

/** The file of a module the tree names ("pkg.mod"), in the project folder. */
function moduleFile(projectDir: string, name: string): string | undefined {
  const base = path.resolve(projectDir, ...name.split('.'));
  for (const candidate of [base + '.py', base + '.pyw', path.join(base, '__init__.py'), base]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return undefined;
}

/**
 * The tree as quick pick entries, indented by depth: file entries open the file, symbol
 * entries go to their line. Files are the modules' files in the project folder.
 */
export function symbolItems(tree: SymbolNode[], projectDir: string): SymbolItem[] {
  const items: SymbolItem[] = [];
  const walk = (node: SymbolNode, depth: number, file: string | undefined, inClass: boolean): void => {
    let kind = node.kind;
    if (kind === 'function' && inClass) kind = 'method';
    if (kind === 'file') file = moduleFile(projectDir, node.name);
    const item: SymbolItem = {
      label: `${'\u2003'.repeat(depth)}${kIcons[kind] ?? ''} ${node.name}`,
      description: node.line !== undefined ? `${kind}, line ${node.line}` : kind,
    };
    if (kind !== 'project' && file) {
      item.file = file;
      if (node.line !== undefined) item.line = node.line;
    }
    items.push(item);
    for (const child of node.children ?? []) walk(child, depth + 1, file, kind === 'class');
  };
  for (const node of tree) walk(node, 0, undefined, false);
  return items;
}

export async function showSymbols(project: string): Promise<void> {
  const projectDir = path.dirname(project);
  let items: SymbolItem[];
  try {
    const { stdout } = await runKestrix(['symbols', project, '--json'], projectDir);
    items = symbolItems(parseSymbols(stdout), projectDir);
  } catch (e) {
    void vscode.window.showErrorMessage((e as Error).message);
    return;
  }
  if (items.length === 0) {
    void vscode.window.showInformationMessage(`${path.basename(project)} has no Python files with symbols.`);
    return;
  }
  const picked = await vscode.window.showQuickPick(items, {
    placeHolder: `Symbols of ${path.basename(project)}`,
    matchOnDescription: true,
  });
  if (!picked?.file) return;
  const doc = await vscode.workspace.openTextDocument(vscode.Uri.file(picked.file));
  const line = Math.max(0, Math.min((picked.line ?? 1) - 1, doc.lineCount - 1));
  const at = new vscode.Position(line, doc.lineAt(line).firstNonWhitespaceCharacterIndex);
  await vscode.window.showTextDocument(doc, { selection: new vscode.Range(at, at) });
}
