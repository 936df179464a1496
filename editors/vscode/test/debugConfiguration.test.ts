import { fake } from './fakeVscode';
import * as assert from 'node:assert/strict';
import * as fs from 'fs';
import * as os from 'os';
import * as path from 'path';
import { beforeEach, describe, it } from 'node:test';
import type * as vscode from 'vscode';
import { KestrixConfigurationProvider, kNothingToDebugMessage } from '../src/debugConfiguration';

function workspace(...files: string[]): string {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'kx-vscode-')));
  for (const f of files) {
    fs.mkdirSync(path.dirname(path.join(root, f)), { recursive: true });
    fs.writeFileSync(path.join(root, f), '');
  }
  fake.setFolders(root);
  return root;
}

const provider = new KestrixConfigurationProvider();
const folder = () => fake.folders[0] as unknown as vscode.WorkspaceFolder;
const resolve = (config: Record<string, unknown>) =>
  provider.resolveDebugConfiguration(folder(), config as vscode.DebugConfiguration);
const errors = () => fake.messages.filter((m) => m.level === 'error').map((m) => m.text);

describe('launch without a launch.json', () => {
  beforeEach(() => fake.reset());

  it('debugs the open Python file from the workspace folder; run without debugging does not stop at entry', async () => {
    const root = workspace('src/main.py', 'App.pythonproj');
    fake.openFile(path.join(root, 'src/main.py'));
    const config = await resolve({ noDebug: true });
    assert.deepEqual(config, {
      type: 'kestrix', request: 'launch', name: 'Kestrix: main.py', program: path.join(root, 'src/main.py'),
      cwd: root, console: 'integratedTerminal', stopOnEntry: false, noDebug: true,
    });
    assert.equal((await resolve({}))?.stopOnEntry, true);
  });

  it('takes the only project when no Python file is open', async () => {
    const root = workspace('notes.txt', 'app/App.pythonproj');
    fake.openFile(path.join(root, 'notes.txt'), 'plaintext');
    const config = await resolve({});
    assert.equal(config?.project, path.join(root, 'app/App.pythonproj'));
    assert.equal(config?.program, undefined);
    assert.equal(config?.type, 'kestrix');
    assert.equal(config?.request, 'launch');
  });

  it('asks which project when there are several, and stops when the user cancels', async () => {
    const root = workspace('a/A.pythonproj', 'b/B.pythonproj');
    let offered: string[] = [];
    fake.pick = (items) => {
      offered = (items as { label: string }[]).map((i) => i.label);
      return (items as { project: string }[]).find((i) => i.project.endsWith('B.pythonproj'));
    };
    assert.equal((await resolve({}))?.project, path.join(root, 'b/B.pythonproj'));
    assert.deepEqual(offered, ['A.pythonproj', 'B.pythonproj']);
    fake.pick = () => undefined;
    assert.equal(await resolve({}), undefined);
    assert.deepEqual(errors(), []);
  });

  it('says what to do when there is neither a Python file nor a project', async () => {
    workspace('README.md');
    for (const doc of [undefined, { uri: { scheme: 'untitled', fsPath: 'Untitled-1' }, languageId: 'python', isUntitled: true }]) {
      fake.messages = [];
      fake.activeDocument = doc as typeof fake.activeDocument;
      assert.equal(await resolve({}), undefined);
      assert.deepEqual(errors(), [kNothingToDebugMessage]);
    }
  });
});

describe('launch configurations', () => {
  beforeEach(() => fake.reset());

  it('passes a complete launch through untouched', async () => {
    const root = workspace('App.pythonproj');
    fake.openFile(path.join(root, 'other.py'));
    for (const config of [
      { type: 'kestrix', request: 'launch', name: 'f', program: '${file}', args: ['-v'], python: '/usr/bin/python3' },
      { type: 'kestrix', request: 'launch', name: 'p', project: '${workspaceFolder}/App.pythonproj', configuration: 'Release', noDebug: true },
    ]) {
      assert.deepEqual(await resolve({ ...config }), config);
    }
    assert.deepEqual(fake.messages, []);
  });

  it('fills a launch that names neither program nor project, keeping its own settings', async () => {
    const root = workspace('x.py');
    fake.openFile(path.join(root, 'x.py'));
    const config = await resolve({ type: 'kestrix', request: 'launch', name: 'mine', stopOnEntry: false, console: 'internalConsole' });
    assert.equal(config?.program, path.join(root, 'x.py'));
    assert.equal(config?.name, 'mine');
    assert.equal(config?.stopOnEntry, false);
    assert.equal(config?.console, 'internalConsole');
  });

  it('refuses launches it cannot start, saying why', async () => {
    workspace('App.pythonproj');
    const cases: [Record<string, unknown>, RegExp][] = [
      [{ type: 'kestrix', request: 'launch', name: 'both', program: 'a.py', project: 'App.pythonproj' }, /both "program" and "project"/],
      [{ type: 'kestrix', request: 'attach', name: 'attach', program: 'a.py' }, /"request" to "launch"/],
    ];
    for (const [config, message] of cases) {
      fake.messages = [];
      assert.equal(await resolve(config), undefined);
      assert.match(errors().join('\n'), message);
    }
  });

  it('offers the current file and each project of the folder for a new launch.json', async () => {
    workspace('App.pythonproj', 'tools/Tool.pythonproj', 'node_modules/dep/Dep.pythonproj');
    const configs = await provider.provideDebugConfigurations(folder());
    assert.deepEqual(configs.map((c) => c.program ?? c.project),
      ['${file}', '${workspaceFolder}/App.pythonproj', '${workspaceFolder}/tools/Tool.pythonproj']);
    for (const c of configs) assert.equal(c.type, 'kestrix');
  });
});
