"""Several processes, each holding two instances, race for the same capture requests through
the shared "requests" folder: every request is answered exactly once and every answer names a
snapshot of its own."""
import json
import os
import subprocess
import tempfile

from standalone_support import built_program, wait_for

HOST, pytestmark = built_program("assistant", "assistant_claim_host")

PROCESSES = 4
INSTANCES = 2
REQUESTS = 40


def drop_request(folder, file_name, request):
    """Writes a request as an outside tool should: whole, under a name no scan takes, then renamed."""
    temporary = os.path.join(folder, "." + file_name + ".tmp")
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(request, out)
    os.rename(temporary, os.path.join(folder, file_name))


def test_each_request_is_served_once():
    with tempfile.TemporaryDirectory() as home:
        product = os.path.join(home, ".config", "Quorvell", "Kestrine")
        requests = os.path.join(product, "requests")
        snapshots = os.path.join(product, "snapshots")
        os.makedirs(requests)
        stop = os.path.join(home, "stop")
        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)

        hosts = [
            subprocess.Popen([HOST, str(INSTANCES), stop, "60"], env=env, stdout=subprocess.PIPE, text=True)
            for _ in range(PROCESSES)
        ]
        try:
            for host in hosts:
                assert host.stdout.readline().strip() == "ready"

            # No names: every capture asks for the same default name within a minute or two,
            # so the processes must also agree on fresh snapshot names.
            for i in range(REQUESTS):
                drop_request(requests, "req%02d.json" % i, {"seconds": 2})
            drop_request(requests, "targeted.json", {"id": "targeted", "target": "kESTRINE 2", "seconds": 2})
            drop_request(requests, "elsewhere.json", {"id": "elsewhere", "target": "No Such Track"})

            def answers():
                return sorted(f for f in os.listdir(requests) if f.endswith(".done.json"))

            assert wait_for(lambda: len(answers()) == REQUESTS + 1, 45, step=0.05), answers()
        finally:
            open(stop, "w").close()
            for host in hosts:
                assert host.wait(timeout=20) == 0

        replies = {}
        for name in answers():
            with open(os.path.join(requests, name), encoding="utf-8") as f:
                reply = json.load(f)
            assert list(reply) == ["id", "ok", "snapshot", "error"]
            assert reply["ok"] is True, reply
            assert reply["error"] == ""
            replies[reply["id"]] = reply

        assert set(replies) == {"req%02d" % i for i in range(REQUESTS)} | {"targeted"}
        names = [r["snapshot"] for r in replies.values()]
        assert len(set(names)) == len(names), "two captures were given one snapshot name"

        stored = {}
        for file_name in os.listdir(snapshots):
            with open(os.path.join(snapshots, file_name), encoding="utf-8") as f:
                snapshot = json.load(f)
            assert snapshot["name"] not in stored, "one snapshot stored twice"
            stored[snapshot["name"]] = snapshot
            assert snapshot["source"] == "Veltrane: 2 s of what was playing"
        assert set(stored) == set(names)

        left = sorted(os.listdir(requests))
        assert left == sorted(["elsewhere.json"] + ["%s.done.json" % i for i in replies]), left
