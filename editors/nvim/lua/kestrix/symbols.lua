-- `kestrix symbols --json` as quickfix items.
local M = {}

local kinds = { class = 'c', ['function'] = 'f' }

-- The items of the answer's tree: one per class, method and function. File
-- nodes are named by module (the file's name without its extension): each
-- stands for the first project file of that name not yet taken, from `files`
-- (full paths, in the project's order), else for NAME.py in `dir`.
function M.items(projects, files, dir)
  local items, taken = {}, {}
  local function path_of(module)
    for i, full in ipairs(files) do
      if not taken[i] and vim.fn.fnamemodify(full, ':t:r') == module then
        taken[i] = true
        return full
      end
    end
    return dir .. '/' .. module .. '.py'
  end
  local function walk(node, file, class)
    if type(node) ~= 'table' then return end
    if node.kind == 'file' then
      file = path_of(tostring(node.name))
    elseif (node.kind == 'class' or node.kind == 'function') and file then
      local kind = node.kind == 'function' and class and 'method' or node.kind
      table.insert(items, {
        filename = file,
        lnum = tonumber(node.line) or 1,
        col = 1,
        type = kinds[node.kind],
        text = kind .. ' ' .. (class and (class .. '.') or '') .. tostring(node.name),
      })
      if node.kind == 'class' then class = node.name end
    end
    for _, child in ipairs(node.children or {}) do walk(child, file, class) end
  end
  for _, p in ipairs(projects) do walk(p, nil, nil) end
  return items
end

-- Runs argv; its exit code, standard output and standard error.
function M.capture(argv, cwd)
  local out, err = {}, {}
  local ok, job = pcall(vim.fn.jobstart, argv, {
    cwd = cwd,
    stdout_buffered = true,
    stderr_buffered = true,
    on_stdout = function(_, data) out = data end,
    on_stderr = function(_, data) err = data end,
  })
  if not ok or job <= 0 then return -1, '', 'cannot start "' .. tostring(argv[1]) .. '"' end
  local code = vim.fn.jobwait({ job }, 60000)[1]
  if code == -1 then vim.fn.jobstop(job) end
  return code, table.concat(out, '\n'), vim.trim(table.concat(err, '\n'))
end

return M
