-- Completion and diagnostics of `kestrix lsp` in Neovim's own LSP client,
-- headless: module names after "import js", members after "os.", a syntax
-- error that appears and clears, and a to-do comment. Writes what it saw to
-- $KX_RESULT as JSON and quits.
package.path = vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':h') .. '/?.lua;' .. package.path
local common = require('common')
local seen = {}

local ok, err = pcall(function()
  local buf, id
  buf, id, seen.initialized = common.start()

  local function labels(line, character, context)
    local params = { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = line, character = character },
                     context = context }
    -- A cold analyser may overrun its budget once: ask again then.
    for _ = 1, 6 do
      local res = vim.lsp.buf_request_sync(buf, 'textDocument/completion', params, 15000)
      local out = {}
      local r = res and res[id] and res[id].result
      for _, item in ipairs((r and (r.items or r)) or {}) do table.insert(out, item.label) end
      if #out > 0 then return out end
    end
    return {}
  end
  local function has(list, name)
    for _, v in ipairs(list) do if v == name then return true end end
    return false
  end

  -- Lines: 0 "import js", 1 "import os", 2 "x = os.", 3 "# todo: x".
  seen.import_js_json = has(labels(0, 9), 'json')
  seen.os_dot_path = has(labels(2, 7, { triggerKind = 2, triggerCharacter = '.' }), 'path')
  -- The blank typed after "import " lists the modules too.
  seen.blank_after_import = has(labels(1, 7, { triggerKind = 2, triggerCharacter = ' ' }), 'json')

  -- A completion the language does not answer (in a comment) keeps no one
  -- waiting: hover is answered meanwhile, and the client may give it up.
  local client = vim.lsp.get_client_by_id(id)
  local uri = vim.uri_from_bufnr(buf)
  local _, pending = client.request('textDocument/completion',
    { textDocument = { uri = uri }, position = { line = 3, character = 9 } }, function() end, buf)
  local hover = vim.lsp.buf_request_sync(buf, 'textDocument/hover',
    { textDocument = { uri = uri }, position = { line = 0, character = 2 } }, 15000)
  seen.hover_while_pending = hover ~= nil and hover[id] ~= nil and hover[id].err == nil
  client.cancel_request(pending)

  local function diagnostics(severity)
    return #vim.diagnostic.get(buf, { severity = severity })
  end
  -- The completed member makes line 2 valid again; then an error comes and goes.
  vim.api.nvim_buf_set_text(buf, 2, 7, 2, 7, { 'path' })
  seen.todo = vim.wait(15000, function() return diagnostics(vim.diagnostic.severity.INFO) > 0 end, 50)
  vim.api.nvim_buf_set_lines(buf, 4, 4, false, { 'def f(:' })
  seen.error_shown = vim.wait(15000, function()
    local errors = vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR })
    return #errors > 0 and errors[1].lnum == 4
  end, 50)
  vim.api.nvim_buf_set_lines(buf, 4, 5, false, { 'def f(): pass' })
  seen.error_cleared = vim.wait(15000, function() return diagnostics(vim.diagnostic.severity.ERROR) == 0 end, 50)
  seen.todo_kept = diagnostics(vim.diagnostic.severity.INFO) > 0

  vim.lsp.stop_client(id)
  vim.wait(2000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
end)
if not ok then seen.error = tostring(err) end
common.finish(seen)
