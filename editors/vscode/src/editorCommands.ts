// The language server's editing commands as VS Code commands on the active editor. The
// server takes {uri, range} or {uri, position}; these supply them from the selection.
import * as vscode from 'vscode';
import type { LanguageClient } from 'vscode-languageclient/node';

type ClientSource = () => LanguageClient | undefined;

interface ProtocolRange {
  start: { line: number; character: number };
  end: { line: number; character: number };
}

interface ProtocolTextEdit {
  range: ProtocolRange;
  newText: string;
}

function toRange(r: ProtocolRange): vscode.Range {
  return new vscode.Range(r.start.line, r.start.character, r.end.line, r.end.character);
}

async function execute(client: LanguageClient, command: string, argument: object): Promise<unknown> {
  return client.sendRequest('workspace/executeCommand', { command, arguments: [argument] });
}

function withClient(source: ClientSource, run: (client: LanguageClient, editor: vscode.TextEditor) => Promise<void>) {
  return async (): Promise<void> => {
    const editor = vscode.window.activeTextEditor;
    if (!editor) return;
    const client = source();
    if (!client || !client.isRunning()) {
      void vscode.window.showErrorMessage('The Kestrix language server is not running (see the "Kestrix" output).');
      return;
    }
    try {
      await run(client, editor);
    } catch (e) {
      void vscode.window.showErrorMessage(`Kestrix: ${(e as Error).message}`);
    }
  };
}

export function registerEditorCommands(source: ClientSource): vscode.Disposable[] {
  const uriOf = (client: LanguageClient, editor: vscode.TextEditor) =>
    client.code2ProtocolConverter.asUri(editor.document.uri);
  const comment = (name: string) => withClient(source, async (client, editor) => {
    // The server answers by sending the edit back (workspace/applyEdit), which the client applies.
    await execute(client, name, { uri: uriOf(client, editor), range: client.code2ProtocolConverter.asRange(editor.selection) });
  });
  const brace = (name: string) => withClient(source, async (client, editor) => {
    const answer = await execute(client, name, {
      uri: uriOf(client, editor), position: client.code2ProtocolConverter.asPosition(editor.selection.active),
    }) as ProtocolRange | null;
    if (!answer) return;
    const r = toRange(answer);
    editor.selection = new vscode.Selection(r.start, r.end);
    editor.revealRange(new vscode.Range(r.end, r.end));
  });
  const backspace = withClient(source, async (client, editor) => {
    if (!editor.selection.isEmpty) {
      await vscode.commands.executeCommand('deleteLeft');
      return;
    }
    const edits = await execute(client, 'kestrix.backspace', {
      uri: uriOf(client, editor), position: client.code2ProtocolConverter.asPosition(editor.selection.active),
    }) as ProtocolTextEdit[] | null;
    if (!edits || edits.length === 0) return;
    await editor.edit((b) => { for (const e of edits) b.replace(toRange(e.range), e.newText); });
  });
  return [
    vscode.commands.registerCommand('kestrix.editor.commentSelection', comment('kestrix.commentSelection')),
    vscode.commands.registerCommand('kestrix.editor.uncommentSelection', comment('kestrix.uncommentSelection')),
    vscode.commands.registerCommand('kestrix.editor.goToMatchingBrace', brace('kestrix.goToMatchingBrace')),
    vscode.commands.registerCommand('kestrix.editor.extendToMatchingBrace', brace('kestrix.extendToMatchingBrace')),
    vscode.commands.registerCommand('kestrix.editor.backspace', backspace),
  ];
}
