-- Kestrix for Neovim: `kestrix lsp` for Python buffers, the language's
-- editing commands on keys, and the project's run, debug and shell in a
-- terminal. Works with Neovim 0.7 and later.
local project = require('kestrix.project')

local M = {}

local defaults = {
  cmd = 'kestrix',
  settings = {},
  on_attach = nil,
  split = 'botright new',
  keymaps = {
    comment = '<leader>kc',
    uncomment = '<leader>ku',
    matching_brace = '<leader>k%',
    extend_to_brace = '<leader>kv',
    definition = 'gd',
    hover = 'K',
    -- Off unless set (say to '<CR>'): Enter in insert mode, then the
    -- language's indentation for the new line.
    indent_on_enter = false,
  },
}

local config = vim.deepcopy(defaults)
local clients = {} -- root folder -> client id
local commands_defined = false

local function notify(text, level)
  vim.notify('kestrix: ' .. text, level or vim.log.levels.INFO)
end

-- The command that starts kestrix, with args after it.
local function kestrix(...)
  local argv = type(config.cmd) == 'table' and vim.deepcopy(config.cmd) or { config.cmd }
  for _, a in ipairs({ ... }) do table.insert(argv, a) end
  return argv
end

local function is_python(buf)
  return vim.bo[buf].filetype == 'python' and vim.bo[buf].buftype == '' and vim.api.nvim_buf_get_name(buf) ~= ''
end

-- The buffer's root: the folder of its project, else its own folder.
function M.root(buf)
  local proj = project.for_buffer(buf)
  return proj and vim.fn.fnamemodify(proj, ':h') or project.buffer_dir(buf)
end

-- The Kestrix client serving the buffer, or nil.
function M.client(buf)
  buf = (buf == nil or buf == 0) and vim.api.nvim_get_current_buf() or buf
  for _, c in pairs(vim.lsp.buf_get_clients(buf)) do
    if c.name == 'kestrix' and not c.is_stopped() then return c end
  end
  return nil
end

-- ---- positions: the server counts UTF-16 units, Neovim bytes ----

local function line_text(buf, row)
  return vim.api.nvim_buf_get_lines(buf, row, row + 1, false)[1] or ''
end

local function to_utf16(buf, row, byte)
  local text = line_text(buf, row)
  local _, units = vim.str_utfindex(text, math.min(byte, #text))
  return units
end

local function to_byte(buf, row, units)
  local text = line_text(buf, row)
  local ok, byte = pcall(vim.str_byteindex, text, units, true)
  return ok and byte or #text
end

local function cursor_position(win)
  local buf = vim.api.nvim_win_get_buf(win)
  local row, col = unpack(vim.api.nvim_win_get_cursor(win))
  return { line = row - 1, character = to_utf16(buf, row - 1, col) }
end

-- A server position as a cursor on the character it stands before (clamped
-- to the line's last character, as normal mode has no place after it).
local function to_cursor(buf, pos)
  local row = math.min(pos.line, vim.api.nvim_buf_line_count(buf) - 1)
  local byte = to_byte(buf, row, pos.character)
  local text = line_text(buf, row)
  if byte >= #text and #text > 0 then byte = vim.str_byteindex(text, vim.str_utfindex(text) - 1) end
  return { row + 1, math.max(byte, 0) }
end

-- Runs one of the language's commands on the buffer; `handle` gets the answer.
local function execute(buf, command, argument, handle)
  local client = M.client(buf)
  if not client then
    notify('no language server on this buffer (is it a Python file? see :help kestrix-setup)', vim.log.levels.WARN)
    return
  end
  argument.uri = vim.uri_from_bufnr(buf)
  client.request('workspace/executeCommand', { command = command, arguments = { argument } }, function(err, result)
    if err then
      notify(command .. ': ' .. (err.message or tostring(err)), vim.log.levels.ERROR)
    elseif handle then
      handle(result)
    end
  end, buf)
end

-- ---- the language's editing commands ----

-- Comments (or uncomments) lines first..last (1-based) of the buffer; the
-- server answers with an edit the client applies.
function M.comment(first, last, uncomment, buf)
  buf = (buf == nil or buf == 0) and vim.api.nvim_get_current_buf() or buf
  if first > last then first, last = last, first end
  local range = {
    start = { line = first - 1, character = 0 },
    ['end'] = { line = last - 1, character = to_utf16(buf, last - 1, #line_text(buf, last - 1)) },
  }
  execute(buf, uncomment and 'kestrix.uncommentSelection' or 'kestrix.commentSelection', { range = range })
end

-- Moves the cursor to the brace matching the one under it (or, with
-- `extend`, selects from the cursor to that brace).
function M.matching_brace(extend)
  local win = vim.api.nvim_get_current_win()
  local buf = vim.api.nvim_win_get_buf(win)
  local from = cursor_position(win)
  local command = extend and 'kestrix.extendToMatchingBrace' or 'kestrix.goToMatchingBrace'
  execute(buf, command, { position = from }, function(range)
    if not vim.api.nvim_win_is_valid(win) or vim.api.nvim_win_get_buf(win) ~= buf then return end
    if range == nil or range == vim.NIL then
      notify('no matching brace at the cursor')
      return
    end
    vim.api.nvim_set_current_win(win)
    if not extend then
      vim.cmd("normal! m'")
      vim.api.nvim_win_set_cursor(win, to_cursor(buf, range['end']))
      return
    end
    -- The selection runs from where the cursor was to the match: the cursor
    -- ends on the end away from where it started.
    local anchor, caret = range.start, range['end']
    if caret.line == from.line and caret.character == from.character then anchor, caret = caret, anchor end
    local mode = vim.api.nvim_get_mode().mode
    if mode:match('^[vV\22]') then vim.cmd('normal! \27') end
    vim.api.nvim_win_set_cursor(win, to_cursor(buf, anchor))
    vim.cmd('normal! v')
    vim.api.nvim_win_set_cursor(win, to_cursor(buf, caret))
  end)
end

-- After a line break typed in insert mode: the language's indentation of
-- the new line (on-type formatting), unless the buffer changed meanwhile.
function M.indent_new_line()
  local win = vim.api.nvim_get_current_win()
  local buf = vim.api.nvim_win_get_buf(win)
  local client = M.client(buf)
  if not client then return end
  local tick = vim.api.nvim_buf_get_changedtick(buf)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = cursor_position(win),
    ch = '\n',
    options = { tabSize = vim.bo[buf].tabstop, insertSpaces = vim.bo[buf].expandtab },
  }
  client.request('textDocument/onTypeFormatting', params, function(err, edits)
    if err or type(edits) ~= 'table' or #edits == 0 then return end
    if not vim.api.nvim_buf_is_valid(buf) or vim.api.nvim_buf_get_changedtick(buf) ~= tick then return end
    -- The edits move the current window's cursor along: only in the window typed in.
    if vim.api.nvim_get_current_win() ~= win or vim.api.nvim_win_get_buf(win) ~= buf then return end
    vim.lsp.util.apply_text_edits(edits, buf, 'utf-16')
  end, buf)
end

-- ---- keys ----

local function map_keys(buf)
  local keys = config.keymaps
  if not keys then return end
  local function map(modes, name, rhs, desc, expr)
    local lhs = keys[name]
    if name == 'indent_on_enter' and lhs == true then lhs = '<CR>' end
    if type(lhs) == 'string' and lhs ~= '' then
      vim.keymap.set(modes, lhs, rhs, { buffer = buf, silent = true, desc = desc, expr = expr })
    end
  end
  -- ":" takes the count or the visual selection as the line range.
  map({ 'n', 'x' }, 'comment', ':KestrixComment<CR>', 'Kestrix: comment lines')
  map({ 'n', 'x' }, 'uncomment', ':KestrixUncomment<CR>', 'Kestrix: uncomment lines')
  map('n', 'matching_brace', function() M.matching_brace(false) end, 'Kestrix: go to matching brace')
  map({ 'n', 'x' }, 'extend_to_brace', function() M.matching_brace(true) end, 'Kestrix: select to matching brace')
  map('n', 'definition', vim.lsp.buf.definition, 'Kestrix: go to the imported module')
  map('n', 'hover', vim.lsp.buf.hover, 'Kestrix: help for the word')
  map('i', 'indent_on_enter', function()
    vim.schedule(M.indent_new_line)
    return '<CR>'
  end, "Kestrix: new line with the language's indentation", true)
end

-- ---- the language server ----

local function on_attach(client, buf)
  map_keys(buf)
  if config.on_attach then config.on_attach(client, buf) end
end

-- Attaches the buffer to the client of its root, starting one if needed.
function M.attach(buf)
  buf = (buf == nil or buf == 0) and vim.api.nvim_get_current_buf() or buf
  if not is_python(buf) or M.client(buf) then return M.client(buf) and M.client(buf).id end
  if vim.fn.executable(kestrix()[1]) ~= 1 then
    notify(string.format('cannot find the command "%s"; set cmd in require("kestrix").setup()', kestrix()[1]),
           vim.log.levels.ERROR)
    return nil
  end
  local root = M.root(buf)
  local id = clients[root]
  local existing = id and vim.lsp.get_client_by_id(id)
  if not existing or existing.is_stopped() then
    id = vim.lsp.start_client({
      name = 'kestrix',
      cmd = kestrix('lsp'),
      -- Go to module searches the server's current folder first.
      cmd_cwd = root,
      root_dir = root,
      workspace_folders = { { uri = vim.uri_from_fname(root), name = root } },
      init_options = config.settings,
      settings = { kestrix = config.settings },
      on_attach = on_attach,
      on_exit = function()
        if clients[root] == id then clients[root] = nil end
      end,
    })
    if not id then
      notify('the language server did not start', vim.log.levels.ERROR)
      return nil
    end
    clients[root] = id
  end
  vim.lsp.buf_attach_client(buf, id)
  return id
end

-- Sends new settings to every running client.
function M.set_settings(settings)
  config.settings = vim.tbl_deep_extend('force', config.settings, settings or {})
  for _, id in pairs(clients) do
    local c = vim.lsp.get_client_by_id(id)
    if c then
      c.config.settings = { kestrix = config.settings }
      c.notify('workspace/didChangeConfiguration', { settings = { kestrix = config.settings } })
    end
  end
end

-- ---- project commands ----

local function current_project()
  local proj = project.for_buffer(0)
  if not proj then
    notify(string.format('no .pythonproj project in "%s" or a folder above it', project.buffer_dir(0)),
           vim.log.levels.ERROR)
  end
  return proj
end

-- Opens a terminal running `kestrix VERB PROJECT [--config NAME]`.
function M.run(verb, configuration)
  local proj = current_project()
  if not proj then return nil end
  local argv = kestrix(verb, proj)
  if configuration and configuration ~= '' then
    table.insert(argv, '--config')
    table.insert(argv, configuration)
  end
  return project.terminal(argv, vim.fn.fnamemodify(proj, ':h'), config.split)
end

-- Opens a terminal with the interactive shell, in the project's folder
-- (else the buffer's).
function M.shell()
  local proj = project.for_buffer(0)
  local dir = proj and vim.fn.fnamemodify(proj, ':h') or project.buffer_dir(0)
  return project.terminal(kestrix('shell'), dir, config.split)
end

-- The configuration names of the buffer's project, for completion.
local function configurations(lead)
  local proj = project.for_buffer(0)
  if not proj then return {} end
  local code, out = require('kestrix.symbols').capture(kestrix('project', 'config', proj, 'list'))
  if code ~= 0 then return {} end
  local names = {}
  for _, line in ipairs(vim.split(out, '\n')) do
    local name = vim.trim(line)
    if name ~= '' and name:sub(1, #lead) == lead then table.insert(names, name) end
  end
  return names
end

-- Fills the location list (or quickfix list) with the project's symbols.
function M.symbols(use_quickfix)
  local proj = current_project()
  if not proj then return end
  local symbols = require('kestrix.symbols')
  local dir = vim.fn.fnamemodify(proj, ':h')
  local code, out, err = symbols.capture(kestrix('symbols', proj, '--json'), dir)
  if code ~= 0 then
    notify('kestrix symbols failed: ' .. (err ~= '' and err or ('exit code ' .. code)), vim.log.levels.ERROR)
    return
  end
  local ok, tree = pcall(vim.fn.json_decode, out)
  if not ok or type(tree) ~= 'table' then
    notify('kestrix symbols gave no list', vim.log.levels.ERROR)
    return
  end
  if err ~= '' then notify(err, vim.log.levels.WARN) end
  local files = {}
  local shown_code, shown = symbols.capture(kestrix('project', 'show', proj, '--json'), dir)
  local shown_ok, description = pcall(vim.fn.json_decode, shown)
  if shown_code == 0 and shown_ok and type(description) == 'table' then
    for _, f in ipairs(description.files or {}) do
      if type(f) == 'table' and type(f.full) == 'string' then table.insert(files, f.full) end
    end
  end
  local items = symbols.items(tree, files, dir)
  local what = { title = 'Kestrix symbols: ' .. vim.fn.fnamemodify(proj, ':t'), items = items }
  if use_quickfix then
    vim.fn.setqflist({}, ' ', what)
    vim.cmd('copen')
  else
    vim.fn.setloclist(0, {}, ' ', what)
    vim.cmd('lopen')
  end
end

local function define_commands()
  if commands_defined then return end
  commands_defined = true
  local cmd = vim.api.nvim_create_user_command
  cmd('KestrixComment', function(o) M.comment(o.line1, o.line2, false) end,
      { range = true, desc = 'Comment the lines' })
  cmd('KestrixUncomment', function(o) M.comment(o.line1, o.line2, true) end,
      { range = true, desc = 'Uncomment the lines' })
  cmd('KestrixMatchingBrace', function(o) M.matching_brace(o.bang) end,
      { bang = true, desc = 'Go to the matching brace (! selects to it)' })
  cmd('KestrixRun', function(o) M.run('run', o.args) end,
      { nargs = '?', complete = configurations, desc = 'Run the project in a terminal' })
  cmd('KestrixDebug', function(o) M.run('debug', o.args) end,
      { nargs = '?', complete = configurations, desc = 'Debug the project in a terminal' })
  cmd('KestrixShell', function() M.shell() end, { desc = 'Open the interactive shell in a terminal' })
  cmd('KestrixSymbols', function(o) M.symbols(o.bang) end,
      { bang = true, desc = "List the project's symbols (! in the quickfix list)" })
end

-- Starts the plugin: options as in `:help kestrix-options`.
function M.setup(opts)
  opts = opts or {}
  vim.validate({
    cmd = { opts.cmd, { 'string', 'table' }, true },
    settings = { opts.settings, 'table', true },
    keymaps = { opts.keymaps, { 'table', 'boolean' }, true },
    on_attach = { opts.on_attach, 'function', true },
    split = { opts.split, 'string', true },
  })
  config = vim.deepcopy(defaults)
  for k, v in pairs(opts) do
    if k == 'keymaps' and type(v) == 'table' then
      config.keymaps = vim.tbl_extend('force', defaults.keymaps, v)
    else
      config[k] = v
    end
  end
  if config.keymaps == true then config.keymaps = vim.deepcopy(defaults.keymaps) end
  define_commands()
  local group = vim.api.nvim_create_augroup('kestrix', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'python',
    callback = function(args) M.attach(args.buf) end,
  })
  for _, buf in ipairs(vim.api.nvim_list_bufs()) do
    if vim.api.nvim_buf_is_loaded(buf) and is_python(buf) then M.attach(buf) end
  end
end

return M
