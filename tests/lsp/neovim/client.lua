-- Drives `kestrix lsp` from Neovim's own LSP client, headless: opens a file,
-- types a line break after "if x:", asks for definitions on import lines and
-- hovers a keyword. Writes what it saw to $KX_RESULT as JSON and quits.
local kestrix = os.getenv('KX_KESTRIX')
local file = os.getenv('KX_FILE')
local result_file = os.getenv('KX_RESULT')
local seen = { messages = {} }

local function finish()
  local f = io.open(result_file, 'w')
  f:write(vim.fn.json_encode(seen))
  f:close()
  vim.cmd('qall!')
end

local ok, err = pcall(function()
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buf = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({
    name = 'kestrix',
    cmd = { kestrix, 'lsp' },
    root_dir = vim.fn.fnamemodify(file, ':h'),
    flags = { debounce_text_changes = 0 },
    handlers = {
      ['window/showMessage'] = function(_, res) table.insert(seen.messages, res.message) end,
    },
  })
  vim.lsp.buf_attach_client(buf, id)
  seen.initialized = vim.wait(10000, function()
    local c = vim.lsp.get_client_by_id(id)
    return c ~= nil and c.initialized
  end, 20)
  local client = vim.lsp.get_client_by_id(id)
  seen.server = client.server_capabilities ~= nil and client.server_capabilities.documentOnTypeFormattingProvider ~= nil

  local function request(method, params)
    local res = vim.lsp.buf_request_sync(buf, method, params, 10000)
    if not res or not res[id] then return nil, 'no answer' end
    return res[id].result, res[id].error
  end
  local function at(line, character)
    return { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = line, character = character } }
  end

  -- A line break typed after "if x:" (line 0): the buffer change, then the
  -- on-type formatting request the client makes for it.
  vim.api.nvim_buf_set_text(buf, 0, 5, 0, 5, { '', '' })
  local params = at(1, 0)
  params.ch = '\n'
  params.options = { tabSize = 4, insertSpaces = true }
  local edits = request('textDocument/onTypeFormatting', params)
  if edits then vim.lsp.util.apply_text_edits(edits, buf, 'utf-16') end
  seen.after_enter = vim.api.nvim_buf_get_lines(buf, 0, 3, false)

  -- Lines now: 0 "if x:", 1 indent, 2 "    pass", 3 "import os.path", 4 "import json".
  local def = request('textDocument/definition', at(3, 8))
  seen.definition_os_path = def == nil and vim.NIL or def
  vim.wait(200, function() return #seen.messages > 0 end, 20)
  local json_def = request('textDocument/definition', at(4, 8))
  seen.definition_json = json_def and (json_def.uri or (json_def[1] and json_def[1].uri)) or vim.NIL

  local hover = request('textDocument/hover', at(0, 0))
  seen.hover = hover and hover.contents and hover.contents.value or vim.NIL
  vim.lsp.stop_client(id)
  vim.wait(2000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
end)
if not ok then seen.error = tostring(err) end
finish()
