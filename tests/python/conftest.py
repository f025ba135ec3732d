"""What the Python module's tests share: velmora-cli's own run of the same
steps, on velmora-sim's virtual board, as the oracle."""

import json
import os
import subprocess

import pytest


class CliRun:
    def __init__(self, status, out, err):
        self.status = status
        self.out = out
        self.err = err

    @property
    def records(self):
        return [json.loads(line) for line in self.out.splitlines() if line]

    @property
    def message(self):
        """The first message, without the program's name."""
        first = self.err.splitlines()[0]
        return first.removeprefix("velmora-cli: ")


@pytest.fixture
def cli():
    """Runs velmora-sim, which given arguments is velmora-cli on a fresh
    virtual board, with --json and the steps' words apart by ","."""

    def run(*steps):
        words = ["--json"]
        for i, step in enumerate(steps):
            words += ([","] if i else []) + [str(word) for word in step]
        ended = subprocess.run([os.environ["VELMORA_SIM"], *words], capture_output=True, text=True, timeout=60)
        return CliRun(ended.returncode, ended.stdout, ended.stderr)

    return run
