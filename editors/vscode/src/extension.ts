// The Kestrix extension: the language server for Python files, the `kestrix` debugger,
// project tasks and commands. Every part starts the program named by `kestrix.path`.
import * as path from 'path';
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, ServerOptions, TransportKind } from 'vscode-languageclient/node';
import { KestrixConfigurationProvider, kDebugType, projectLaunch } from './debugConfiguration';
import { registerEditorCommands } from './editorCommands';
import { kestrixPath } from './kestrix';
import { folderOf, pickConfiguration, pickProject } from './projects';
import { showSymbols } from './symbols';
import { KestrixTaskDefinition, KestrixTaskProvider, buildTask, kTaskType } from './tasks';

let client: LanguageClient | undefined;

/** The language's editing settings, as the server reads them (everything but the path). */
function languageSettings(): Record<string, unknown> {
  const config = vscode.workspace.getConfiguration('kestrix');
  const settings: Record<string, unknown> = {};
  for (const key of ['indentStyle', 'indentSize', 'tabSize', 'insertTabs', 'semanticIdentifiers',
                     'backgroundChecking', 'outlining']) {
    const value = config.get(key);
    if (value !== undefined) settings[key] = value;
  }
  return settings;
}

async function startClient(): Promise<void> {
  const serverOptions: ServerOptions = { command: kestrixPath(), args: ['lsp'], transport: TransportKind.stdio };
  const clientOptions: LanguageClientOptions = {
    documentSelector: [{ scheme: 'file', language: 'python' }],
    initializationOptions: languageSettings(),
    synchronize: { configurationSection: 'kestrix' },
  };
  const next = new LanguageClient('kestrix', 'Kestrix', serverOptions, clientOptions);
  client = next;
  try {
    await next.start();
  } catch (e) {
    void vscode.window.showErrorMessage(
      `The Kestrix language server did not start (${(e as Error).message}). ` +
      'Check that "kestrix.path" names the kestrix program.');
  }
}

async function stopClient(): Promise<void> {
  const running = client;
  client = undefined;
  if (running) await running.stop().catch(() => undefined);
}

function cwdOf(folder: vscode.WorkspaceFolder | undefined): string | undefined {
  return folder?.uri.scheme === 'file' ? folder.uri.fsPath : undefined;
}

async function runProject(): Promise<void> {
  const project = await pickProject('The project to run');
  if (!project) return;
  const configuration = await pickConfiguration(project);
  if (configuration === undefined) return;
  const definition: KestrixTaskDefinition = { type: kTaskType, command: 'run', project };
  if (configuration) definition.configuration = configuration;
  await vscode.tasks.executeTask(buildTask(definition, folderOf(project) ?? vscode.TaskScope.Workspace));
}

async function debugProject(): Promise<void> {
  const project = await pickProject('The project to debug');
  if (!project) return;
  const configuration = await pickConfiguration(project);
  if (configuration === undefined) return;
  await vscode.debug.startDebugging(folderOf(project), projectLaunch(project, configuration ?? undefined));
}

function openShell(): void {
  const folder = vscode.workspace.workspaceFolders?.[0];
  const file = vscode.window.activeTextEditor?.document.uri;
  const cwd = file?.scheme === 'file' ? path.dirname(file.fsPath) : cwdOf(folder);
  const terminal = vscode.window.createTerminal({
    name: 'Kestrix Shell', shellPath: kestrixPath(), shellArgs: ['shell'], ...(cwd ? { cwd } : {}),
  });
  terminal.show();
}

async function symbolsCommand(): Promise<void> {
  const project = await pickProject('The project whose symbols to show');
  if (project) await showSymbols(project);
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  context.subscriptions.push(
    vscode.debug.registerDebugConfigurationProvider(kDebugType, new KestrixConfigurationProvider()),
    vscode.debug.registerDebugAdapterDescriptorFactory(kDebugType, {
      createDebugAdapterDescriptor(session) {
        // Relative paths in a launch are the workspace folder's.
        const cwd = cwdOf(session.workspaceFolder);
        return new vscode.DebugAdapterExecutable(kestrixPath(), ['dap'], cwd ? { cwd } : {});
      },
    }),
    vscode.tasks.registerTaskProvider(kTaskType, new KestrixTaskProvider()),
    vscode.commands.registerCommand('kestrix.runProject', runProject),
    vscode.commands.registerCommand('kestrix.debugProject', debugProject),
    vscode.commands.registerCommand('kestrix.openShell', openShell),
    vscode.commands.registerCommand('kestrix.showSymbols', symbolsCommand),
    ...registerEditorCommands(() => client),
    vscode.workspace.onDidChangeConfiguration(async (e) => {
      if (e.affectsConfiguration('kestrix.path')) {
        await stopClient();
        await startClient();
      }
    }),
  );
  await startClient();
}

export async function deactivate(): Promise<void> {
  await stopClient();
}
