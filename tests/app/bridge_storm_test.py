#!/usr/bin/env python3
"""Website commands exactly once through crashes, in the real program under Xvfb.

A website posts a storm of commands (one character, then missions for it) while the program is
killed with SIGKILL at random moments: in some rounds the host process alone, in the others the
whole process tree (host, web and network processes), and restarted each time. After every kill,
with every process gone, the files on disk are read as the next start finds them:

- lost:   a command whose receipt says applied but whose mission is not in the stored HUD state;
- twice:  a mission stored more than once (each mission is added once, without an id of its own);
- torn:   a bridge file, the pairing code or the stored HUD state that does not parse;
- dropped: a command the bridge answered 202 that is neither queued nor receipted.

All four must stay 0. A last start drains what is left; every command must then be stored once.

Usage: bridge_storm_test.py BINARY [--rounds N] [--commands N] [--seed N]
(CTest runs a few rounds; bench/bridge-storm/run.sh runs a long storm.)
"""
import argparse
import glob
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error

from local_bridge import BASE, private_home, request

HUD_KEY = 'velmora-hollet:hud-state:v6'
CHARACTER = 'storm'

parser = argparse.ArgumentParser()
parser.add_argument('binary')
parser.add_argument('--rounds', type=int, default=6)
parser.add_argument('--commands', type=int, default=400)
parser.add_argument('--seed', type=int, default=int(time.time()))
parser.add_argument('--gap-ms', type=float, default=15, help='pause between two posts')
parser.add_argument('--kill-after', type=float, nargs=2, default=(0.0, 4.0),
                    help='a kill comes this many seconds (random between) after the first receipt of a round')
args = parser.parse_args()
rng = random.Random(args.seed)
print(f'# seed {args.seed}, {args.rounds} rounds, {args.commands} commands', flush=True)

work, env, data_dir = private_home('hollet-storm-')
log = open(f'{work}/program.log', 'ab')
failures = []


def fail(text):
    failures.append(text)
    print(f'not ok - {text}', flush=True)


# --- the program and its processes -------------------------------------------------------------

sessions = []


def session_members(sid, with_bus=True):
    members = []
    for stat in glob.glob('/proc/[0-9]*/stat'):
        try:
            with open(stat) as handle:
                text = handle.read()
        except OSError:
            continue
        name = text[text.index('(') + 1:text.rindex(')')]
        fields = text.rsplit(')', 1)[1].split()
        # Field 6 of stat: the session. The session bus that GLib starts for the program on the
        # display outlives every program and is ended only at the end.
        if int(fields[3]) == sid and fields[0] != 'Z' and (with_bus or not name.startswith('dbus-')):
            members.append(int(stat.split('/')[2]))
    return members


def wait_gone(sid, seconds):
    deadline = time.monotonic() + seconds
    while session_members(sid, with_bus=False):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class Program:
    def __init__(self):
        # A session of its own: the web and network processes the host starts belong to it.
        self.process = subprocess.Popen([args.binary], env=env, stdout=log, stderr=log, start_new_session=True)
        self.sid = self.process.pid
        sessions.append(self.sid)

    def kill(self, whole_tree):
        if whole_tree:
            for pid in session_members(self.sid, with_bus=False):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        else:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        # The web processes end by themselves once the host is gone; what outlives that is ended.
        if not wait_gone(self.sid, 10):
            print('# processes outlived their host; killing them', flush=True)
            for pid in session_members(self.sid, with_bus=False):
                os.kill(pid, signal.SIGKILL)
            wait_gone(self.sid, 5)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if condition():
                return True
        except (OSError, ValueError):
            pass
        time.sleep(0.1)
    fail(what)
    return False


def pairing_key():
    with open(f'{data_dir}/bridge-pairing-token') as handle:
        return handle.read().strip()


def start_and_pair():
    program = Program()
    token = f'{data_dir}/bridge-pairing-token'
    if not wait_for(lambda: os.path.getsize(token) > 0 and request('GET', '/v1/status')[0] == 200, 90,
                    'the program starts and listens'):
        return program, None
    key = pairing_key()
    status, reply = request('POST', '/v1/pair', key=key)
    if status != 200:
        fail(f'pairing: {status} {reply[:200]!r}')
    return program, key


# --- the website --------------------------------------------------------------------------------

def message(index):
    sent = 1_765_000_000_000 + index
    if index == 0:
        command = {'type': 'add-profile', 'profile': {'id': CHARACTER, 'name': 'Storm', 'className': 'Mage',
                                                      'level': 10, 'role': 'main'}}
    else:
        command = {'type': 'add-task', 'profileId': CHARACTER, 'task': {'name': f'storm-{index}', 'total': 1}}
    return {'protocolVersion': 1, 'source': 'norvessa-web', 'messageId': f'm-{index}', 'sentAt': sent,
            'command': command}


class Website:
    """Posts the commands in order, each until the bridge takes it (202) or answers with its receipt."""

    def __init__(self):
        self.next = 0
        self.accepted = set()   # messages answered 202 at least once
        self.receipts = {}      # messageId -> applied, from answers and from the receipt file
        self.key = None
        self.running = False
        self.thread = None
        self.watching = True
        # The receipt file keeps the newest 100: it is read often enough to see every one.
        self.watcher = threading.Thread(target=self.watch_receipts, daemon=True)
        self.watcher.start()

    def watch_receipts(self):
        while self.watching:
            self.read_receipts()
            time.sleep(0.005)

    def start(self, key):
        self.key = key
        self.running = True
        self.thread = threading.Thread(target=self.post_loop, daemon=True)
        self.thread.start()

    def stop(self):
        self.running = False
        if self.thread:
            self.thread.join()

    def post_loop(self):
        while self.running and self.next < args.commands:
            body = message(self.next)
            try:
                status, reply = request('POST', '/v1/commands', body, self.key)
            except (OSError, urllib.error.URLError):
                time.sleep(0.1)  # the program is down; the same message goes again
                continue
            if status == 202:
                self.accepted.add(body['messageId'])
                self.next += 1
                time.sleep(args.gap_ms / 1000)
            elif status == 200:
                self.receipts[body['messageId']] = json.loads(reply)['applied']
                self.next += 1
            elif status == 429:
                time.sleep(0.05)
            else:
                time.sleep(0.1)

    def read_receipts(self):
        try:
            with open(f'{data_dir}/bridge-command-receipts.json') as handle:
                receipts = json.load(handle)
        except (OSError, ValueError):
            return  # not written yet
        for receipt in receipts:
            self.receipts[receipt['messageId']] = receipt['applied']


# --- what a start finds on disk ------------------------------------------------------------------

def stored_hud_state():
    """The HUD state as WebKit's local storage database on disk holds it, or None when absent."""
    found = None
    paths = glob.glob(f'{data_dir}/**/*.sqlite3', recursive=True) + glob.glob(f'{data_dir}/**/*.localstorage',
                                                                                recursive=True)
    for path in paths:
        copy = tempfile.mkdtemp(dir=work)
        for suffix in ('', '-wal', '-shm'):
            if os.path.exists(path + suffix):
                shutil.copy(path + suffix, f'{copy}/db{suffix}')
        try:
            with sqlite3.connect(f'{copy}/db') as db:
                rows = db.execute('SELECT value FROM ItemTable WHERE key = ?', (HUD_KEY,)).fetchall()
        except sqlite3.DatabaseError:
            rows = []
        shutil.rmtree(copy)
        for (value,) in rows:
            text = value.decode('utf-16-le') if isinstance(value, bytes) else value
            found = json.loads(text)  # a torn value fails here
    return found


def check_disk(website, label):
    counts = {'lost': 0, 'twice': 0, 'torn': 0, 'dropped': 0}
    texts = {}
    for name in ('bridge-pending-commands.json', 'bridge-command-receipts.json'):
        try:
            with open(f'{data_dir}/{name}') as handle:
                texts[name] = json.load(handle)
            assert isinstance(texts[name], list)
        except FileNotFoundError:
            texts[name] = []
        except (ValueError, AssertionError):
            counts['torn'] += 1
            texts[name] = []
    if len(pairing_key()) != 6 or not pairing_key().isdigit():
        counts['torn'] += 1
    website.read_receipts()
    try:
        state = stored_hud_state() or {}
    except ValueError:
        counts['torn'] += 1
        state = {}
    tasks = (state.get('profileTasks') or {}).get(CHARACTER) or []
    names = {}
    for task in tasks:
        names[task.get('name')] = names.get(task.get('name'), 0) + 1
    counts['twice'] = sum(count - 1 for count in names.values())
    stored_character = any(profile.get('id') == CHARACTER for profile in state.get('profiles') or [])
    def stored(message_id):
        index = int(message_id.split('-')[1])
        return stored_character if index == 0 else f'storm-{index}' in names

    for message_id, applied in list(website.receipts.items()):
        if applied and not stored(message_id):
            counts['lost'] += 1
    queued = {item.get('messageId') for item in texts['bridge-pending-commands.json']}

    counts['dropped'] = len([m for m in website.accepted
                             if m not in queued and m not in website.receipts and not stored(m)])
    applied = sum(1 for value in website.receipts.values() if value)
    print(f'# {label}: {len(tasks)} missions stored, {applied} applied receipts, {len(queued)} queued, '
          f'lost {counts["lost"]}, twice {counts["twice"]}, torn {counts["torn"]}, dropped {counts["dropped"]}',
          flush=True)
    return counts


def main():
    if subprocess.run(['curl', '-s', '-o', '/dev/null', f'{BASE}/v1/status']).returncode == 0:
        print('# port 32147 is taken by another program; skipped')
        return 0
    website = Website()
    totals = {'lost': 0, 'twice': 0, 'torn': 0, 'dropped': 0}
    kinds = [round_index % 2 == 1 for round_index in range(args.rounds)]
    rng.shuffle(kinds)
    for round_index, whole_tree in enumerate(kinds):
        program, key = start_and_pair()
        if key is None:
            program.kill(True)
            break
        # A full queue is drained first by the page's periodic drain, up to 10 s after the page
        # has loaded; the kill comes at a random moment after the round's first acknowledgement.
        # (The published snapshot is no sign of a loaded page: past about 1,800 missions it
        # outgrows the bridge's snapshot limit and is refused.)
        receipts_before = len(website.receipts)
        website.start(key)
        wait_for(lambda: len(website.receipts) > receipts_before or website.next >= args.commands, 90,
                 'the page acknowledges after a restart')
        time.sleep(rng.uniform(*args.kill_after))
        program.kill(whole_tree)
        website.stop()
        counts = check_disk(website, f'round {round_index + 1}, {"whole tree" if whole_tree else "host alone"} '
                                     f'killed, {website.next} posted')
        for name in totals:  # each count covers every command so far: the largest is the total
            totals[name] = max(totals[name], counts[name])

    # A last start takes what is left; once every command has its receipt and has settled,
    # the whole tree is killed once more and the disk must hold every mission exactly once.
    program, key = start_and_pair()
    if key is not None:
        website.start(key)

        def queue_empty():
            with open(f'{data_dir}/bridge-pending-commands.json') as handle:
                return website.next >= args.commands and json.load(handle) == []

        wait_for(queue_empty, 60 + args.commands / 20, 'every command is acknowledged')
    website.stop()
    program.kill(True)
    website.watching = False
    website.watcher.join()
    counts = check_disk(website, 'after the last start')
    for name in totals:
        totals[name] = max(totals[name], counts[name])
    state = stored_hud_state() or {}
    stored = len((state.get('profileTasks') or {}).get(CHARACTER) or [])
    refused = [m for m, applied in website.receipts.items() if not applied]
    if refused:
        fail(f'commands refused: {sorted(refused)[:5]}')
    if stored != args.commands - 1:
        fail(f'{stored} missions stored, {args.commands - 1} sent')
    for name, count in totals.items():
        if count:
            fail(f'{name}: {count}')
        else:
            print(f'ok - {name}: 0', flush=True)
    if failures:
        log.flush()
        with open(f'{work}/program.log', 'rb') as handle:
            sys.stdout.write('--- program output (end):\n' + handle.read()[-4000:].decode(errors='replace'))
    return 1 if failures else 0


try:
    status = main()
finally:
    for sid in sessions:
        for pid in session_members(sid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    shutil.rmtree(work, ignore_errors=True)
sys.exit(status)
