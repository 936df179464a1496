-- What the Neovim scripts share: writing what they saw and starting the
-- server as a client of the current buffer.
local M = {}

function M.finish(seen)
  local f = io.open(os.getenv('KX_RESULT'), 'w')
  f:write(vim.fn.json_encode(seen))
  f:close()
  vim.cmd('qall!')
end

-- Opens $KX_FILE, starts `kestrix lsp` on it and waits for initialization;
-- the buffer, the client id and whether it came up.
function M.start(handlers)
  local file = os.getenv('KX_FILE')
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buf = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({
    name = 'kestrix',
    cmd = { os.getenv('KX_KESTRIX'), 'lsp' },
    root_dir = vim.fn.fnamemodify(file, ':h'),
    flags = { debounce_text_changes = 0 },
    handlers = handlers,
  })
  vim.lsp.buf_attach_client(buf, id)
  local up = vim.wait(10000, function()
    local c = vim.lsp.get_client_by_id(id)
    return c ~= nil and c.initialized
  end, 20)
  return buf, id, up
end

return M
