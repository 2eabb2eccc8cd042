"""The website's side of the program's local bridge, and a private home for one run of it.

Shared by the app tests written in Python and the benchmarks that drive the real program.
"""
import json
import os
import tempfile
import urllib.error
import urllib.request

ORIGIN = 'https://norvessa.example'
BASE = 'http://127.0.0.1:32147'


def private_home(prefix):
    """A fresh folder with the XDG folders the program uses: (folder, environment, data folder)."""
    work = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, HOME=f'{work}/home', XDG_DATA_HOME=f'{work}/data', XDG_CONFIG_HOME=f'{work}/config',
               XDG_CACHE_HOME=f'{work}/cache', XDG_RUNTIME_DIR=f'{work}/run')
    for folder in ('home', 'config', 'cache', 'run'):
        os.makedirs(f'{work}/{folder}', mode=0o700)
    return work, env, f'{work}/data/app.norvessa.hollet'


def request(method, path, body=None, key=None):
    """One request as the website makes it: (status, body); an HTTP error status is an answer too."""
    headers = {'Origin': ORIGIN}
    if key:
        headers['X-VELMORA-Hollet-Key'] = key
    data = None
    if body is not None:
        headers['Content-Type'] = 'application/json'
        data = json.dumps(body).encode()
    req = urllib.request.Request(BASE + path, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=10) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()
