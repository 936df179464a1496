// Launch configurations of type `kestrix`: the initial ones offered for launch.json, and a
// sensible default when F5 is pressed without one.
import * as path from 'path';
import * as vscode from 'vscode';
import { displayPath, findProjects } from './projects';

export const kDebugType = 'kestrix';

export const kNothingToDebugMessage =
  'Kestrix has nothing to debug: open a Python file, or add a .pythonproj project to the workspace ' +
  '(`kestrix project new NAME.pythonproj`), or set "program" or "project" in the launch configuration.';

function isPythonFile(doc: vscode.TextDocument | undefined): doc is vscode.TextDocument {
  return !!doc && doc.uri.scheme === 'file' && !doc.isUntitled &&
    (doc.languageId === 'python' || /\.pyw?$/.test(doc.uri.fsPath));
}

function fileLaunch(program: string, cwd: string): vscode.DebugConfiguration {
  return {
    type: kDebugType,
    request: 'launch',
    name: `Kestrix: ${path.basename(program)}`,
    program,
    cwd,
    console: 'integratedTerminal',
    stopOnEntry: true,
  };
}

export function projectLaunch(project: string, configuration?: string, noDebug?: boolean): vscode.DebugConfiguration {
  const config: vscode.DebugConfiguration = {
    type: kDebugType,
    request: 'launch',
    name: `Kestrix: ${path.basename(project, '.pythonproj')}${configuration ? ` (${configuration})` : ''}`,
    project,
  };
  if (configuration) config.configuration = configuration;
  if (noDebug) config.noDebug = true;
  return config;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/**
 * Run Without Debugging of a script: the adapter runs it without the debugger; saying
 * stopOnEntry false as well keeps an older adapter, which debugged such a launch, from
 * stopping at the first line.
 */
function withoutDebugging(config: vscode.DebugConfiguration): vscode.DebugConfiguration {
  if (config.noDebug === true && !text(config.project) && config.stopOnEntry !== false)
    return { ...config, stopOnEntry: false };
  return config;
}

export class KestrixConfigurationProvider implements vscode.DebugConfigurationProvider {
  /** For a new launch.json: the current file, and each project of the folder. */
  async provideDebugConfigurations(folder: vscode.WorkspaceFolder | undefined): Promise<vscode.DebugConfiguration[]> {
    const configs: vscode.DebugConfiguration[] = [{
      type: kDebugType,
      request: 'launch',
      name: 'Kestrix: current file',
      program: '${file}',
      args: [],
      cwd: '${workspaceFolder}',
      console: 'integratedTerminal',
      stopOnEntry: true,
    }];
    for (const project of await findProjects(folder)) {
      const rel = folder ? path.relative(folder.uri.fsPath, project) : '';
      const inFolder = folder && !rel.startsWith('..') && !path.isAbsolute(rel);
      configs.push(projectLaunch(inFolder ? `\${workspaceFolder}/${rel.split(path.sep).join('/')}` : project));
    }
    return configs;
  }

  /**
   * Completes a launch before it starts. Undefined stops the launch (after an error message
   * saying what to set); the adapter checks the rest (that the files exist, the interpreter).
   */
  async resolveDebugConfiguration(folder: vscode.WorkspaceFolder | undefined,
                                  config: vscode.DebugConfiguration): Promise<vscode.DebugConfiguration | undefined> {
    const empty = !config.type && !config.request && !config.name;
    if (!empty && config.request !== 'launch') {
      void vscode.window.showErrorMessage(
        `Kestrix starts programs itself: set "request" to "launch" (not "${String(config.request)}").`);
      return undefined;
    }
    const program = text(config.program);
    const project = text(config.project);
    if (program && project) {
      void vscode.window.showErrorMessage(
        `The launch "${String(config.name)}" sets both "program" and "project": keep one of them.`);
      return undefined;
    }
    if (program || project) {
      if (!project && (config.configuration !== undefined))
        void vscode.window.showWarningMessage('"configuration" applies to a "project" launch only; it is ignored.');
      return withoutDebugging(config);
    }
    const chosen = await this.defaultLaunch(folder);
    if (!chosen) return undefined;
    // Keep what the user did set (say stopOnEntry or noDebug) over the defaults.
    const filled: vscode.DebugConfiguration = { ...chosen };
    for (const [key, value] of Object.entries(config)) {
      if (value !== undefined && key !== 'program' && key !== 'project') filled[key] = value;
    }
    if (!text(filled.name)) filled.name = chosen.name;
    filled.type = kDebugType;
    filled.request = 'launch';
    return withoutDebugging(filled);
  }

  private async defaultLaunch(folder: vscode.WorkspaceFolder | undefined): Promise<vscode.DebugConfiguration | undefined> {
    const doc = vscode.window.activeTextEditor?.document;
    if (isPythonFile(doc)) {
      const program = doc.uri.fsPath;
      const home = folder ?? vscode.workspace.getWorkspaceFolder(doc.uri);
      return fileLaunch(program, home ? home.uri.fsPath : path.dirname(program));
    }
    let projects = await findProjects(folder);
    if (projects.length === 0 && folder) projects = await findProjects();
    if (projects.length === 0) {
      void vscode.window.showErrorMessage(kNothingToDebugMessage);
      return undefined;
    }
    if (projects.length === 1) return projectLaunch(projects[0]);
    const picked = await vscode.window.showQuickPick(
      projects.map((p) => ({ label: path.basename(p), description: displayPath(p), project: p })),
      { placeHolder: 'The project to debug' });
    return picked ? projectLaunch(picked.project) : undefined;
  }
}
