#!/usr/bin/python3
"""Walks the accessibility tree of one window the way a screen reader does.

Starting at the AT-SPI desktop, it goes through the applications to the one
whose top-level frame has the given name and descends from that frame child
by child (childCount / getChildAtIndex), into the web process's document
too. It prints the walked subtree as one JSON object on standard output:
{"role", "name", "states", "children"} for every node, states being the
names of the states that are set.

It walks again until every --until condition holds or --timeout seconds
pass; then it prints the last walk, or null when no frame of that name was
found, and exits 0. The caller judges what it got. A condition is a JSON
object {"role", "name"} with an optional "state": a node of that role and
name, with that state set when one is given, somewhere under the frame (the
page and the menu bar reach the bus after the window does, and a menu opens
after the key that opens it).

Run by the accessibility end-to-end test with a private session bus and
accessibility bus in its environment.
"""

import argparse
import json
import sys
import time

import pyatspi

MAX_DEPTH = 60
MAX_NODES = 5000


def node_of(accessible, depth, budget):
    budget[0] -= 1
    role = accessible.getRoleName()
    name = accessible.name or ""
    states = sorted(s.value_nick for s in accessible.getState().getStates())
    children = []
    if depth < MAX_DEPTH:
        for i in range(accessible.childCount):
            if budget[0] <= 0:
                break
            child = accessible.getChildAtIndex(i)
            if child is not None:
                children.append(node_of(child, depth + 1, budget))
    return {"role": role, "name": name, "states": states, "children": children}


def find_frame(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for a in range(desktop.childCount):
        application = desktop.getChildAtIndex(a)
        if application is None:
            continue
        for f in range(application.childCount):
            frame = application.getChildAtIndex(f)
            if frame is not None and frame.getRoleName() == "frame" and frame.name == name:
                return application, frame
    return None, None


def walk(name):
    application, frame = find_frame(name)
    if frame is None:
        return None
    tree = node_of(frame, 0, [MAX_NODES])
    return {
        "role": application.getRoleName(),
        "name": application.name or "",
        "states": [],
        "children": [tree],
    }


def holds(node, condition):
    if (
        node["role"] == condition["role"]
        and node["name"] == condition["name"]
        and ("state" not in condition or condition["state"] in node["states"])
    ):
        return True
    return any(holds(child, condition) for child in node["children"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frame", required=True)
    parser.add_argument("--until", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=30)
    args = parser.parse_args()
    wanted = [json.loads(u) for u in args.until]

    deadline = time.monotonic() + args.timeout
    tree = None
    while True:
        try:
            tree = walk(args.frame)
        except Exception as error:  # an object went away mid-walk: walk again
            print("walk failed: %s" % error, file=sys.stderr)
            tree = None
        if tree is not None and all(holds(tree, c) for c in wanted):
            break
        if time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    json.dump(tree, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
