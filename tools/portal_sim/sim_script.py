"""Scripted replies per namespace, read from DIR/ns/<namespace>/script.json.

A script is re-read when the file's inode, size or mtime changes. Tests replace
it by rename, so a new inode means a new script even within one mtime tick.
Every new version of the script starts its reply sequences from the first reply.
"""

import json
import os
import threading


class ScriptError(Exception):
    pass


class _Entry:
    def __init__(self, sig, script):
        self.sig = sig
        self.script = script
        self.used = {}


class ScriptStore:
    def __init__(self, ns_root, on_change):
        self._root = ns_root
        self._on_change = on_change  # called with the namespace when its script changed
        self._lock = threading.Lock()
        self._entries = {}

    def _load(self, ns):
        """Returns the current entry of ns; the caller holds the lock."""
        path = os.path.join(self._root, ns, "script.json")
        try:
            st = os.stat(path)
            sig = (st.st_ino, st.st_size, st.st_mtime_ns)
        except FileNotFoundError:
            sig = None
        entry = self._entries.get(ns)
        if entry is not None and entry.sig == sig:
            return entry
        script = {}
        if sig is not None:
            try:
                with open(path, encoding="utf-8") as f:
                    script = json.load(f)
            except (OSError, ValueError) as e:
                raise ScriptError("cannot read %s: %s" % (path, e))
            if not isinstance(script, dict) or not isinstance(script.get("routes", {}), dict):
                raise ScriptError("%s: top level must be an object with a \"routes\" object" % path)
        if entry is not None or sig is not None:
            self._on_change(ns)
        entry = _Entry(sig, script)
        self._entries[ns] = entry
        return entry

    def next_reply(self, ns, method, path, path_only):
        """Returns (reply or None, top-level script object).

        The route "<METHOD> <path with query>" wins over "<METHOD> <path>".
        """
        with self._lock:
            entry = self._load(ns)
            routes = entry.script.get("routes", {})
            for key in ("%s %s" % (method, path), "%s %s" % (method, path_only)):
                replies = routes.get(key)
                if isinstance(replies, dict):
                    replies = [replies]
                if not isinstance(replies, list) or not replies:
                    continue
                n = entry.used.get(key, 0)
                entry.used[key] = n + 1
                reply = replies[min(n, len(replies) - 1)]
                if not isinstance(reply, dict):
                    raise ScriptError("route %r: each reply must be an object" % key)
                return reply, entry.script
            return None, entry.script
