-- Drives editors/nvim headless in a project made by the test: $KX_DIR holds
-- app/App.pythonproj (main.py prints a line), app/edit.py and loose/x.py.
-- Writes what it saw to $KX_RESULT as JSON and quits.
local seen = { notes = {} }
local dir = os.getenv('KX_DIR')

local ok, err = pcall(function()
  vim.opt.runtimepath:append(os.getenv('KX_PLUGIN'))
  vim.cmd('filetype on')
  local notify = vim.notify
  vim.notify = function(msg, level)
    table.insert(seen.notes, msg)
    notify(msg, level)
  end
  local kestrix = require('kestrix')
  kestrix.setup({ cmd = os.getenv('KX_KESTRIX'), settings = { indentSize = 2 },
                  keymaps = { indent_on_enter = '<CR>' } })
  seen.commands = vim.fn.exists(':KestrixRun') == 2 and vim.fn.exists(':KestrixComment') == 2

  local function client_up(buf)
    local up = vim.wait(15000, function()
      local c = kestrix.client(buf)
      return c ~= nil and c.initialized
    end, 20)
    return up and kestrix.client(buf) or nil
  end

  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/app/main.py'))
  local main = vim.api.nvim_get_current_buf()
  local client = client_up(main)
  seen.attached = client ~= nil
  if not client then return end
  seen.root = client.config.root_dir
  seen.keymap = vim.fn.maparg('<leader>kc', 'n', false, true).buffer == 1

  -- Folding: the regions come from the language's outlining once it ran.
  local folds
  vim.wait(10000, function()
    local res = vim.lsp.buf_request_sync(main, 'textDocument/foldingRange',
                                         { textDocument = { uri = vim.uri_from_bufnr(main) } }, 5000)
    folds = res and res[client.id] and res[client.id].result
    return type(folds) == 'table' and #folds > 0
  end, 200)
  seen.folding = folds

  -- A second file of the project shares the client.
  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/app/edit.py'))
  local edit = vim.api.nvim_get_current_buf()
  local second = client_up(edit)
  seen.same_client = second ~= nil and second.id == client.id
  local function lines() return vim.api.nvim_buf_get_lines(edit, 0, -1, false) end

  vim.cmd('1,2KestrixComment')
  vim.wait(5000, function() return lines()[1]:sub(1, 1) == '#' end, 20)
  seen.commented = lines()
  vim.cmd('1,2KestrixUncomment')
  vim.wait(5000, function() return lines()[1]:sub(1, 1) ~= '#' end, 20)
  seen.uncommented = lines()

  -- Line 1 "é = (1, [2,", line 2 "     3])": from "(" to its ")".
  vim.api.nvim_win_set_cursor(0, { 1, 5 })
  vim.cmd('KestrixMatchingBrace')
  vim.wait(5000, function() return vim.api.nvim_win_get_cursor(0)[1] ~= 1 end, 20)
  seen.brace = vim.api.nvim_win_get_cursor(0)
  vim.cmd('KestrixMatchingBrace!')
  vim.wait(5000, function() return vim.api.nvim_get_mode().mode == 'v' end, 20)
  seen.extend_mode = vim.api.nvim_get_mode().mode
  seen.extend = { vim.fn.line('v'), vim.fn.col('v'), vim.fn.line('.'), vim.fn.col('.') }
  vim.cmd('normal! \27')

  -- Enter in insert mode, then the language's indentation (two columns, as set).
  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/app/block.py'))
  local block = vim.api.nvim_get_current_buf()
  client_up(block)
  local keys = function(k, mode) vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(k, true, false, true), mode, false) end
  keys('A<CR>', 'xt!')
  vim.wait(5000, function() return vim.api.nvim_buf_get_lines(block, 1, 2, false)[1] == '  ' end, 20)
  keys('pass<Esc>', 'xt')
  seen.after_enter = vim.api.nvim_buf_get_lines(block, 0, -1, false)

  -- The project runs in a terminal.
  vim.cmd('buffer ' .. main)
  local term = kestrix.run('run')
  seen.terminal = term ~= nil and vim.bo[term].buftype == 'terminal'
  seen.ran = term ~= nil and vim.wait(30000, function()
    for _, l in ipairs(vim.api.nvim_buf_get_lines(term, 0, -1, false)) do
      if l:find('Hello from Kestrix', 1, true) then return true end
    end
    return false
  end, 50)
  vim.cmd('stopinsert')
  vim.cmd('buffer ' .. main)

  vim.cmd('KestrixSymbols')
  seen.symbols = {}
  for _, item in ipairs(vim.fn.getloclist(0)) do
    table.insert(seen.symbols, { vim.fn.bufname(item.bufnr), item.lnum, item.text })
  end
  vim.cmd('lclose')
  -- Two files of one module name each keep their own symbols.
  local items = require('kestrix.symbols').items(
    { { kind = 'project', children = {
        { kind = 'file', name = 'util', children = { { kind = 'function', name = 'f', line = 1 } } },
        { kind = 'file', name = 'util', children = { { kind = 'function', name = 'g', line = 2 } } } } } },
    { '/p/a/util.py', '/p/b/util.py' }, '/p')
  seen.same_name_files = { items[1] and items[1].filename, items[2] and items[2].filename }

  -- Outside any project: no terminal, and the message says why.
  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/loose/x.py'))
  seen.notes = {}
  seen.loose_run = kestrix.run('run') ~= nil
  seen.loose_note = seen.notes[1] or vim.NIL
  local loose = client_up(0)
  seen.loose_root = loose and loose.config.root_dir or vim.NIL
  seen.loose_other_client = loose ~= nil and loose.id ~= client.id

  for _, c in ipairs(vim.lsp.get_active_clients()) do c.stop() end
  vim.wait(3000, function() return #vim.lsp.get_active_clients() == 0 end, 20)
end)
if not ok then seen.error = tostring(err) end
local f = io.open(os.getenv('KX_RESULT'), 'w')
f:write(vim.fn.json_encode(seen))
f:close()
vim.cmd('qall!')
