import { fake } from './fakeVscode';
import * as assert from 'node:assert/strict';
import { execFileSync } from 'child_process';
import * as fs from 'fs';
import * as os from 'os';
import * as path from 'path';
import { after, before, beforeEach, describe, it } from 'node:test';
import type * as vscode from 'vscode';
import { KestrixTaskProvider } from '../src/tasks';
import { listConfigurations } from '../src/projects';
import { parseSymbols, symbolItems } from '../src/symbols';

// The real kestrix of the build tree, with a KESTRIX_HOME of this test's own.
const kestrix = process.env.KESTRIX_BIN;
const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'kx-vscode-tasks-')));
process.env.KESTRIX_HOME = path.join(root, 'home');

function run(...args: string[]): void {
  execFileSync(kestrix!, args, { cwd: root, stdio: 'pipe' });
}

interface TaskView { name: string; process: string; args: string[]; cwd?: string }

function view(t: vscode.Task): TaskView {
  const e = t.execution as unknown as { process: string; args: string[]; options: { cwd?: string } };
  return { name: t.name, process: e.process, args: e.args, cwd: e.options.cwd };
}

const provider = new KestrixTaskProvider();

describe('project tasks', { skip: kestrix ? false : 'KESTRIX_BIN names no kestrix to run' }, () => {
  const app = path.join(root, 'ws/app/App.pythonproj');
  const broken = path.join(root, 'ws/old/Old.pythonproj');

  before(() => {
    run('register');
    run('project', 'new', app, '--template', 'console');
    fs.writeFileSync(path.join(path.dirname(app), 'shapes.py'), 'class Shape:\n    def area(self):\n        pass\n\ndef unit():\n    pass\n');
    run('project', 'add', app, path.join(path.dirname(app), 'shapes.py'));
    fs.mkdirSync(path.dirname(broken), { recursive: true });
    fs.writeFileSync(broken, '<Project><unclosed');
  });
  after(() => fs.rmSync(root, { recursive: true, force: true }));
  beforeEach(() => {
    fake.reset();
    fake.setFolders(path.join(root, 'ws'));
    fake.settings['kestrix.path'] = kestrix;
  });

  it('offers run and debug of each project per configuration, through kestrix.path', async () => {
    assert.deepEqual(await listConfigurations(app), ['Debug', 'Release']);
    const tasks = (await provider.provideTasks()).map(view);
    const appDir = path.dirname(app);
    const oldDir = path.dirname(broken);
    assert.deepEqual(tasks, [
      { name: 'Run App (Debug)', process: kestrix, args: ['run', app, '--config', 'Debug'], cwd: appDir },
      { name: 'Run App (Release)', process: kestrix, args: ['run', app, '--config', 'Release'], cwd: appDir },
      { name: 'Debug App (Debug)', process: kestrix, args: ['debug', app, '--config', 'Debug'], cwd: appDir },
      { name: 'Debug App (Release)', process: kestrix, args: ['debug', app, '--config', 'Release'], cwd: appDir },
      // kestrix cannot read this one: its tasks still exist, without a configuration.
      { name: 'Run Old', process: kestrix, args: ['run', broken], cwd: oldDir },
      { name: 'Debug Old', process: kestrix, args: ['debug', broken], cwd: oldDir },
    ]);
  });

  it('resolves tasks written in tasks.json, and refuses incomplete ones', async () => {
    const folder = fake.folders[0] as unknown as vscode.WorkspaceFolder;
    const written = (definition: Record<string, unknown>) =>
      provider.resolveTask({ definition, scope: folder, name: 'mine' } as unknown as vscode.Task);
    const cases: [Record<string, unknown>, TaskView | undefined][] = [
      [{ type: 'kestrix', command: 'debug', project: 'app/App.pythonproj', configuration: 'Release' },
        { name: 'mine', process: kestrix!, args: ['debug', app, '--config', 'Release'], cwd: path.dirname(app) }],
      [{ type: 'kestrix', command: 'run', project: '${workspaceFolder}/app/App.pythonproj' },
        { name: 'mine', process: kestrix!, args: ['run', '${workspaceFolder}/app/App.pythonproj'], cwd: undefined }],
      [{ type: 'kestrix', command: 'build', project: 'app/App.pythonproj' }, undefined],
      [{ type: 'kestrix', command: 'run' }, undefined],
      [{ type: 'other', command: 'run', project: 'x' }, undefined],
    ];
    for (const [definition, expected] of cases) {
      const task = written(definition);
      assert.deepEqual(task && view(task), expected, JSON.stringify(definition));
    }
    assert.equal(fake.messages.filter((m) => m.level === 'error').length, 2);
  });

  it('lists the symbols of kestrix symbols with the file and line to go to', async () => {
    const out = execFileSync(kestrix!, ['symbols', app, '--json'], { encoding: 'utf8' });
    const items = symbolItems(parseSymbols(out), path.dirname(app))
      .filter((i) => i.file?.endsWith('shapes.py'))
      .map((i) => [i.label.trim(), i.description, path.basename(i.file!), i.line]);
    assert.deepEqual(items, [
      ['$(file-code) shapes', 'file', 'shapes.py', undefined],
      ['$(symbol-class) Shape', 'class, line 1', 'shapes.py', 1],
      ['$(symbol-method) area', 'method, line 2', 'shapes.py', 2],
      ['$(symbol-function) unit', 'function, line 5', 'shapes.py', 5],
    ]);
    assert.throws(() => parseSymbols('kestrix symbols: no such project file'), /no symbol tree/);
  });

  it('says how to set kestrix.path when the program cannot be started', async () => {
    fake.settings['kestrix.path'] = path.join(root, 'no-such-kestrix');
    await assert.rejects(listConfigurations(app), /Cannot start .*no-such-kestrix.*not found.*"kestrix\.path"/);
  });
});
