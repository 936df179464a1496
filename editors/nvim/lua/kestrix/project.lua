-- Finding a buffer's project and running `kestrix` on it in a terminal.
local M = {}

-- The folder a buffer stands for: its file's folder, else the current one.
function M.buffer_dir(buf)
  local name = vim.api.nvim_buf_get_name(buf or 0)
  if name == '' or vim.bo[buf or 0].buftype ~= '' then return vim.fn.getcwd() end
  return vim.fn.fnamemodify(name, ':p:h')
end

-- The .pythonproj files directly in dir, by name.
local function projects_in(dir)
  local found = {}
  local handle = vim.loop.fs_scandir(dir)
  while handle do
    local name, kind = vim.loop.fs_scandir_next(handle)
    if not name then break end
    if name:match('%.pythonproj$') and (kind == 'file' or kind == 'link') then
      table.insert(found, (dir == '/' and '' or dir) .. '/' .. name)
    end
  end
  table.sort(found)
  return found
end

-- The nearest .pythonproj at or above `dir` (the first by name when a folder
-- holds several), or nil.
function M.find(dir)
  dir = vim.fn.fnamemodify(dir, ':p')
  if #dir > 1 then dir = dir:gsub('/$', '') end
  while true do
    for _, path in ipairs(projects_in(dir)) do
      if vim.fn.filereadable(path) == 1 then return path end
    end
    local parent = vim.fn.fnamemodify(dir, ':h')
    if parent == dir then return nil end
    dir = parent
  end
end

-- The buffer's project: a .pythonproj buffer is its own project.
function M.for_buffer(buf)
  buf = buf or vim.api.nvim_get_current_buf()
  local name = vim.api.nvim_buf_get_name(buf)
  if name:match('%.pythonproj$') and vim.fn.filereadable(name) == 1 then return vim.fn.fnamemodify(name, ':p') end
  return M.find(M.buffer_dir(buf))
end

-- Opens a window with a terminal running argv in cwd; the terminal's buffer.
function M.terminal(argv, cwd, split)
  vim.cmd(split)
  local buf = vim.api.nvim_get_current_buf()
  local ok, job = pcall(vim.fn.termopen, argv, { cwd = cwd })
  if not ok or job <= 0 then
    vim.notify(string.format('kestrix: cannot start "%s" (%s); set cmd in require("kestrix").setup()',
                             argv[1], ok and 'not executable' or tostring(job)), vim.log.levels.ERROR)
    return nil
  end
  return buf
end

return M
