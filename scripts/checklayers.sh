#!/bin/sh
# Checks that every folder of src/ includes only its own headers and those of the folders below
# it, and that no core file includes a window header. Usage: scripts/checklayers.sh [ROOT]
#
# Headers are included by bare name, so a name is looked up as the compiler's search would find
# it for a reader: in the including file's own directory, then in its own folder (core or
# window/), then anywhere under src/. A name that is in two places and none of them the
# including file's folder cannot be placed and is reported. Files in a `window/` directory are
# windows; so is a program entry (`main.cpp`); every other file is core.
# Prints one line per fault (file:line: ...) and exits 1 when there is any.
#
# It also checks that files are opened for reading through the one open that never blocks on a
# FIFO or a device (src/platform/RegularFile.h): under src/ and tools/, a C++ input stream
# (ifstream, fstream), an fopen for reading, or an open(2) that is neither non-blocking nor
# creating a new file (O_EXCL) nor of a folder is a fault, unless its line or the line above says
# why the path is not one a user or a folder scan names, with a comment "own path: <why>".
set -eu
root=${1:-"$(dirname "$0")/.."}
cd "$root"
[ -d src ] || { echo "checklayers: no src/ under $root" >&2; exit 2; }

opens=$(find src tools -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) \
  ! -path src/platform/RegularFile.cpp | LC_ALL=C sort |
awk '
{
  f = $0; line = 0; before = ""
  while ((getline text < f) > 0) {
    ++line
    bad = ""
    if (text ~ /(^|[^A-Za-z_])(std::)?(i?fstream)[ \t<({]/ || text ~ /(^|[^A-Za-z_])i?fstream[ \t]+[A-Za-z_]/) bad = "a stream"
    else if (text ~ /fopen[ \t]*\([^;]*,[ \t]*"r/) bad = "fopen"
    else if (text ~ /(^|[^A-Za-z_.>])(::)?open[ \t]*\([^;]*O_(RDONLY|RDWR|WRONLY)/ &&
             text !~ /O_(NONBLOCK|DIRECTORY|EXCL|PATH)/) bad = "open"
    if (bad != "" && text !~ /own path:/ && before !~ /own path:/)
      print f ":" line ": " bad " that bypasses the regular-file open (RegularFile.h)"
    before = text
  }
  close(f)
}')
if [ -n "$opens" ]; then printf '%s\n' "$opens"; open_faults=1; else open_faults=0; fi

find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | LC_ALL=C sort |
awk -v open_faults="$open_faults" '
BEGIN {
  # The folders each folder may use, its own first. A folder missing here has no place yet.
  uses["app"]       = "app batch positions workspace records library platform"
  uses["batch"]     = "batch workspace records library platform"
  uses["positions"] = "positions workspace records library platform"
  uses["workspace"] = "workspace records library platform"
  uses["records"]   = "records library platform"
  uses["library"]   = "library platform"
  uses["platform"]  = "platform"
  uses["linkscout"] = "linkscout library platform"
  faults = 0
}
function folder_of(path,   p) { split(path, p, "/"); return p[2] }
function dir_of(path) { sub(/\/[^\/]*$/, "", path); return path }
function base_of(path) { sub(/^.*\//, "", path); return path }
function is_window(path) { return path ~ /^src\/[^\/]+\/window\// || base_of(path) == "main.cpp" }
function may_use(from, to,   list, n, i) {
  n = split(uses[from], list, " ")
  for (i = 1; i <= n; ++i) if (list[i] == to) return 1
  return 0
}
function fault(text) { print text; ++faults }
{
  files[++nfiles] = $0
  exists[$0] = 1
  if ($0 ~ /\.(h|hpp)$/) { b = base_of($0); where[b, ++count[b]] = $0 }
}
END {
  for (i = 1; i <= nfiles; ++i) {
    f = files[i]; from = folder_of(f)
    if (!(from in uses)) { fault(f ": folder src/" from " has no place in the layers (scripts/checklayers.sh)"); continue }
    line = 0
    while ((getline text < f) > 0) {
      ++line
      if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
      name = text; sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", name); sub(/".*$/, "", name)
      target = ""
      if (exists[dir_of(f) "/" name]) target = dir_of(f) "/" name
      else {
        b = base_of(name)
        if (!(b in count)) continue  # not a header of src/ (a tool, a test fixture, Qt, moc)
        own = 0; places = ""
        for (k = 1; k <= count[b]; ++k) {
          places = places " " where[b, k]
          if (folder_of(where[b, k]) == from) { ++own; target = where[b, k] }
        }
        if (own != 1) {
          if (count[b] == 1) target = where[b, 1]
          else { fault(f ":" line ": " name " is in more than one place:" places); continue }
        }
      }
      to = folder_of(target)
      if (!may_use(from, to))
        fault(f ":" line ": " name " of src/" to " is not below src/" from)
      else if (is_window(target) && !is_window(f))
        fault(f ":" line ": core file includes the window header " target)
    }
    close(f)
  }
  exit faults + open_faults > 0
}'
