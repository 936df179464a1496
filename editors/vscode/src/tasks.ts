// Tasks of type `kestrix`: run and debug each .pythonproj project of the workspace, per
// configuration, in a terminal (`kestrix run PROJECT` and `kestrix debug PROJECT`).
import * as path from 'path';
import * as vscode from 'vscode';
import { kestrixPath } from './kestrix';
import { findProjects, listConfigurations } from './projects';

export const kTaskType = 'kestrix';

export interface KestrixTaskDefinition extends vscode.TaskDefinition {
  command: 'run' | 'debug';
  project: string;
  configuration?: string;
}

function isDefinition(d: vscode.TaskDefinition): d is KestrixTaskDefinition {
  return (d.command === 'run' || d.command === 'debug') && typeof d.project === 'string' && d.project !== '' &&
    (d.configuration === undefined || typeof d.configuration === 'string');
}

function taskLabel(d: KestrixTaskDefinition): string {
  const name = path.basename(d.project, '.pythonproj');
  const verb = d.command === 'run' ? 'Run' : 'Debug';
  return d.configuration ? `${verb} ${name} (${d.configuration})` : `${verb} ${name}`;
}

/** The project path to hand to kestrix: relative ones are the workspace folder's. */
function projectFile(d: KestrixTaskDefinition, scope: vscode.TaskScope | vscode.WorkspaceFolder | undefined): string {
  if (path.isAbsolute(d.project) || d.project.startsWith('${') || typeof scope !== 'object') return d.project;
  return path.join(scope.uri.fsPath, d.project);
}

/** The task for a definition: `kestrix run|debug PROJECT [--config NAME]` in the project's folder. */
export function buildTask(d: KestrixTaskDefinition, scope: vscode.TaskScope | vscode.WorkspaceFolder): vscode.Task {
  const project = projectFile(d, scope);
  const args = [d.command, project];
  if (d.configuration) args.push('--config', d.configuration);
  const cwd = path.isAbsolute(project) ? path.dirname(project) : undefined;
  const execution = new vscode.ProcessExecution(kestrixPath(), args, cwd ? { cwd } : {});
  const task = new vscode.Task(d, scope, taskLabel(d), kTaskType, execution, []);
  task.presentationOptions = { reveal: vscode.TaskRevealKind.Always, focus: true, panel: vscode.TaskPanelKind.Dedicated };
  return task;
}

export class KestrixTaskProvider implements vscode.TaskProvider {
  async provideTasks(): Promise<vscode.Task[]> {
    const tasks: vscode.Task[] = [];
    for (const project of await findProjects()) {
      const folder = vscode.workspace.getWorkspaceFolder(vscode.Uri.file(project));
      const scope = folder ?? vscode.TaskScope.Workspace;
      const rel = folder ? path.relative(folder.uri.fsPath, project) : project;
      let configurations: (string | undefined)[];
      try {
        configurations = await listConfigurations(project);
      } catch {
        // A project kestrix cannot read still gets its tasks; running one shows why.
        configurations = [];
      }
      if (configurations.length === 0) configurations = [undefined];
      for (const command of ['run', 'debug'] as const) {
        for (const configuration of configurations) {
          const d: KestrixTaskDefinition = { type: kTaskType, command, project: rel };
          if (configuration !== undefined) d.configuration = configuration;
          tasks.push(buildTask(d, scope));
        }
      }
    }
    return tasks;
  }

  /** A `kestrix` task written in tasks.json: gets its command line. */
  resolveTask(task: vscode.Task): vscode.Task | undefined {
    const d = task.definition;
    if (d.type !== kTaskType) return undefined;
    if (!isDefinition(d)) {
      void vscode.window.showErrorMessage(
        'A "kestrix" task needs "command" ("run" or "debug") and "project" (a .pythonproj file).');
      return undefined;
    }
    const scope = task.scope ?? vscode.TaskScope.Workspace;
    const resolved = buildTask(d, scope);
    resolved.name = task.name || resolved.name;
    return resolved;
  }
}
