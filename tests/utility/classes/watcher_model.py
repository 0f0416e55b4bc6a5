"""A model of the directory watcher for its tests, written from os.scandir
and os.stat rather than from the watcher's code.

  watcher_model.py snap ROOT FILE [keep]   store ROOT's snapshot in FILE
  watcher_model.py diff ROOT FILE [keep]   print the events from FILE's
                                           snapshot to ROOT's present state,
                                           one "event depth path" a line

Snapshots follow symbolic links except into a directory the walk is already
inside; names that are not UTF-8 are left out, and so is ".DS_Store" unless
"keep" is given.
"""
import json
import os
import stat
import sys


def snapshot(directory, ancestors, keep):
    level = {}
    try:
        names = [e.name for e in os.scandir(directory)]
    except OSError:
        return level
    for name in names:
        try:
            name.encode("utf-8")
        except UnicodeEncodeError:
            continue
        if not keep and name == ".DS_Store":
            continue
        path = directory + "/" + name
        try:
            st = os.stat(path)
        except OSError:
            level[path] = [0, 0, None]
            continue
        is_dir = stat.S_ISDIR(st.st_mode)
        children = None
        if is_dir and (st.st_dev, st.st_ino) not in ancestors:
            children = snapshot(path, ancestors + [(st.st_dev, st.st_ino)], keep)
        level[path] = [st.st_mtime_ns // 1000000000, 1 if is_dir else 0, children]
    return level


def compare(now, before, depth, out):
    now = now or {}
    before = before or {}
    for path in sorted(now):
        entry = now[path]
        if path in before:
            compare(entry[2], before[path][2], depth + 1, out)
            if entry[0] != before[path][0]:
                out.append((2, depth, path))
        else:
            out.append((1, depth, path))
            compare(entry[2], None, depth + 1, out)
    for path in sorted(before):
        if path not in now:
            compare(None, before[path][2], depth + 1, out)
            out.append((3, depth, path))


def main():
    command, root, store = sys.argv[1:4]
    keep = len(sys.argv) > 4 and sys.argv[4] == "keep"
    st = os.stat(root)
    present = snapshot(root, [(st.st_dev, st.st_ino)], keep)
    if command == "snap":
        with open(store, "w") as f:
            json.dump(present, f)
        return
    with open(store) as f:
        before = json.load(f)
    events = []
    compare(present, before, 0, events)
    for event, depth, path in events:
        sys.stdout.write("%d %d %s\n" % (event, depth, path))


main()
