#!/usr/bin/python3
"""A stand-in for the claude command line, copied by the tests into a private home folder.

It writes what it was given (arguments, working folder, standard input, the files it was
pointed at with their modes) to records/<pid>.json beside itself before printing anything, then
prints stream-json lines as the prompt asks. As in print mode, the prompt is the last argument,
or, when standard input is not /dev/null, all of standard input (read as UTF-8), with no prompt
argument:

  hello       three lines and exit 0
  exit N      one line and exit N
  trickle     one line, then waits for the file records/go-<pid> before the second line
  ends        a CR LF line, blank lines, a line of spaces and a last line without a line feed
  grandchild  starts a grandchild that holds standard error, one line, then waits a minute
  orphan      starts a grandchild that holds standard error and exits at once
  flood N     prints lines of N bytes (accents, CJK, right to left, an emoji) without pause,
              one write each, until it is killed
"""
import json
import os
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(sys.argv[0]))
RECORDS = os.path.join(HERE, "records")


def option(name):
    args = sys.argv[1:]
    return args[args.index(name) + 1] if name in args and args.index(name) + 1 < len(args) else None


def describe(path):
    if path is None:
        return None
    info = os.lstat(path)
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    folder = os.lstat(os.path.dirname(path))
    return {
        "path": path,
        "mode": stat.S_IMODE(info.st_mode),
        "folderMode": stat.S_IMODE(folder.st_mode),
        "owner": info.st_uid == os.getuid(),
        "text": text,
    }


def stdin_is_dev_null():
    try:
        return os.fstat(0).st_rdev == os.stat("/dev/null").st_rdev and stat.S_ISCHR(os.fstat(0).st_mode)
    except OSError:
        return False


def write_record(extra, stdin_prompt):
    os.makedirs(RECORDS, exist_ok=True)
    record = {
        "argv": sys.argv[1:],
        "cwd": os.getcwd(),
        "stdinIsDevNull": stdin_is_dev_null(),
        "stdinPrompt": stdin_prompt,
        "pid": os.getpid(),
        "ownGroup": os.getpgrp() == os.getpid(),
        "system": describe(option("--system-prompt-file")),
        "mcp": describe(option("--mcp-config")),
    }
    record.update(extra)
    target = os.path.join(RECORDS, "%d.json" % os.getpid())
    with open(target + ".tmp", "w") as f:
        json.dump(record, f)
    os.rename(target + ".tmp", target)


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def grandchild():
    # Holds the inherited standard error (and output) and outlives the fake.
    return subprocess.Popen(["sleep", "60"], stdin=subprocess.DEVNULL)


def flood(size):
    text = "Flood \u00e9t\u00e9 \u97f3\u697d \u05e9\u05dc\u05d5\u05dd \U0001F3B8 "
    head = json.dumps({"type": "assistant", "message": {"content": [{"type": "text", "text": text}]}}, ensure_ascii=False).encode()
    line = head[:-4] + b" " * max(0, size - len(head) - 1) + head[-4:] + b"\n"
    while True:
        os.write(1, line)


def main():
    stdin_prompt = None
    if not stdin_is_dev_null():
        stdin_prompt = sys.stdin.buffer.read().decode("utf-8")
    prompt = stdin_prompt if stdin_prompt is not None else (sys.argv[-1] if len(sys.argv) > 1 else "")
    words = prompt.split()
    mode = words[0] if words else ""
    extra = {}
    held = None
    if mode in ("grandchild", "orphan"):
        held = grandchild()
        extra["grandchild"] = held.pid
    write_record(extra, stdin_prompt)

    init = {"type": "system", "subtype": "init", "session_id": "fake-session"}
    if mode == "hello":
        say(init)
        say({"type": "assistant", "message": {"content": [{"type": "text", "text": "Hello."}]}})
        say({"type": "result", "subtype": "success", "result": "Hello."})
        return 0
    if mode == "exit":
        say(init)
        return int(words[1])
    if mode == "trickle":
        say(init)
        go = os.path.join(RECORDS, "go-%d" % os.getpid())
        end = time.time() + 20
        while not os.path.exists(go) and time.time() < end:
            time.sleep(0.01)
        say({"type": "result", "subtype": "success", "result": "second"})
        return 0
    if mode == "ends":
        out = sys.stdout.buffer
        out.write(b'{"n":1}\r\n\r\n   \n\t\r\n')
        out.flush()
        out.write(b'{"n":2}\n{"n":3}')
        out.flush()
        return 0
    if mode == "grandchild":
        say(init)
        time.sleep(60)
        return 0
    if mode == "orphan":
        say(init)
        return 0
    if mode == "flood":
        flood(int(words[1]))
    say({"type": "result", "subtype": "error", "result": "The fake does not know " + prompt})
    return 2


if __name__ == "__main__":
    sys.exit(main())
