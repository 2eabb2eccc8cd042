#!/usr/bin/env python3
"""How long after a website command the real program has its effect on disk, and its receipt.

Starts the program (under the caller's X display), pairs, and posts one mission at a time, each
after the last has its receipt and a pause. For each it records, from the 202: when the mission's
name appears in WebKit's local storage files on disk (the page's save has been written back), and
when the host's receipt file holds the message. The receipt must always come after the disk.
With --load N, N other missions per second are posted beside them (a storm under measurement).

Usage: xvfb-run -a writeback.py BINARY [--samples N] [--load N]
"""
import argparse
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'app'))
from local_bridge import private_home, request  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument('binary')
parser.add_argument('--samples', type=int, default=10)
parser.add_argument('--load', type=float, default=0, help='other missions posted per second meanwhile')
args = parser.parse_args()

work, env, data_dir = private_home('hollet-writeback-')


def message(message_id, command):
    return {'protocolVersion': 1, 'source': 'norvessa-web', 'messageId': message_id,
            'sentAt': 1_765_000_000_000, 'command': command}


def storage_files():
    return [path for path in glob.glob(f'{data_dir}/**/*', recursive=True)
            if 'localstorage' in path.lower() and os.path.isfile(path)]


def on_disk(needle):
    for path in storage_files():
        try:
            with open(path, 'rb') as handle:
                if needle in handle.read():
                    return True
        except OSError:
            pass
    return False


def receipted(message_id):
    try:
        with open(f'{data_dir}/bridge-command-receipts.json') as handle:
            return any(receipt['messageId'] == message_id for receipt in json.load(handle))
    except (OSError, ValueError):
        return False


program = subprocess.Popen([args.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
try:
    token = f'{data_dir}/bridge-pairing-token'
    while not (os.path.exists(token) and os.path.getsize(token)):
        time.sleep(0.1)
    key = open(token).read().strip()
    while True:
        try:
            if request('POST', '/v1/pair', key=key)[0] == 200:
                break
        except OSError:
            pass
        time.sleep(0.2)
    profile = {'type': 'add-profile', 'profile': {'id': 'wb', 'name': 'Writeback', 'className': 'Mage', 'level': 1}}
    request('POST', '/v1/commands', message('profile', profile), key)
    while not receipted('profile'):
        time.sleep(0.05)

    running = True

    def load():
        index = 0
        while running:
            index += 1
            command = {'type': 'add-task', 'profileId': 'wb', 'task': {'name': f'load-{index}', 'total': 1}}
            try:
                request('POST', '/v1/commands', message(f'load-{index}', command), key)
            except OSError:
                pass  # a busy bridge; the storm goes on
            time.sleep(1 / args.load)

    if args.load:
        threading.Thread(target=load, daemon=True).start()
    rows = []
    for sample in range(args.samples):
        name = f'writeback-sample-{sample}-{os.getpid()}'
        command = {'type': 'add-task', 'profileId': 'wb', 'task': {'name': name, 'total': 1}}
        status, _ = request('POST', '/v1/commands', message(f'sample-{sample}', command), key)
        start = time.monotonic()
        needles = [name.encode('utf-16-le'), name.encode()]
        disk = receipt = None
        while disk is None or receipt is None:
            now = time.monotonic() - start
            if disk is None and any(on_disk(needle) for needle in needles):
                disk = now
            if receipt is None and receipted(f'sample-{sample}'):
                receipt = now
            if now > 30:
                break
            time.sleep(0.005)
        rows.append((disk, receipt))
        print(f'sample {sample}: status {status}, on disk {disk and disk * 1000:.0f} ms, '
              f'receipt {receipt and receipt * 1000:.0f} ms after the 202', flush=True)
        time.sleep(1.5)
    running = False
    disks = sorted(d for d, _ in rows if d is not None)
    margins = sorted(r - d for d, r in rows if d is not None and r is not None)
    print(f'on disk: min {disks[0] * 1000:.0f} ms, max {disks[-1] * 1000:.0f} ms; '
          f'receipt minus disk: min {margins[0] * 1000:.0f} ms ({len(rows)} samples, load {args.load}/s)')
finally:
    os.killpg(program.pid, signal.SIGKILL)
    program.wait()
    time.sleep(0.5)
    shutil.rmtree(work, ignore_errors=True)
