"""A Board and Python's threads: the GIL is let go while a command waits, so
a rig's other threads run during a time-out; a Board takes one command at a
time and refuses a second thread's meanwhile."""

import threading
import time

import pytest

import velmora


def test_another_thread_runs_while_a_command_waits_for_a_silent_board():
    # On the machine's clock, so that the 6 s time-out takes its time.
    simulation = velmora.simulated(real_time=True)
    simulation.boards_on_bus[0].silent = True
    with simulation.Board() as board:
        outcome = []

        def command():
            try:
                board.read_port()
            except velmora.NoAnswer as error:
                outcome.append(error)

        waiting = threading.Thread(target=command)
        started = time.monotonic()
        waiting.start()
        counted = 0
        while waiting.is_alive():
            counted += 1
            if counted % 1000 == 0:
                # Meanwhile a second thread's command on the same Board is
                # refused, and sends nothing.
                if counted == 1000:
                    with pytest.raises(RuntimeError, match="another thread"):
                        board.read_ram(0)
        waiting.join()
        took = time.monotonic() - started
        assert len(outcome) == 1, "the command ended in NoAnswer"
        assert took >= 5.5
        # A thread held out by the GIL would count a handful in 6 s.
        assert counted > 100000
        assert simulation.writes == 1
        simulation.boards_on_bus[0].silent = False
        # The answer it owes comes late: the next command waits for it.
        assert board.read_port() == 0
