"""Every command through Python against velmora-cli's own run of the same
steps on the same virtual board: the same bytes out, the same answer, verdict
and value back."""

import pytest

import velmora

# Each case: the steps as Python calls, and as velmora-cli's words.
CASES = [
    ("read_ram", [("read_ram", (300,), {})], [["read-ram", 300]]),
    (
        "write then read RAM",
        [("write_ram", (300, 77), {}), ("read_ram", (300,), {})],
        [["write-ram", 300, 77], ["read-ram", 300]],
    ),
    ("read_adc", [("read_adc", (3,), {}), ("read_adc", (0,), {})], [["read-adc", 3], ["read-adc", 0]]),
    (
        "read_adc_series, each spacing",
        [
            ("read_adc_series", (100, 2), {}),
            ("read_adc_series", (100, 0), {"us": 50}),
            ("read_adc_series", (5, 1), {"ms": 2}),
            ("read_ram", (99,), {}),
        ],
        [
            ["read-adc-series", 100, 2],
            ["read-adc-series", 100, 0, "--us", 50],
            ["read-adc-series", 5, 1, "--ms", 2],
            ["read-ram", 99],
        ],
    ),
    (
        "write_byte_to_ram and clear_ram",
        [("write_byte_to_ram", (9,), {}), ("read_ram", (0,), {}), ("clear_ram", (), {}), ("read_ram", (0,), {})],
        [["write-byte-to-ram", 9], ["read-ram", 0], ["clear-ram"], ["read-ram", 0]],
    ),
    (
        "crc off and on",
        [("crc", (False,), {}), ("read_port", (), {}), ("crc", (True,), {}), ("read_port", (), {})],
        [["crc", "off"], ["read-port"], ["crc", "on"], ["read-port"]],
    ),
    (
        "port and pins",
        [
            ("write_port", (0xA5,), {}),
            ("read_port", (), {}),
            ("write_pin", (1, 1), {}),
            ("read_pin", (1,), {}),
            ("read_pin", (0,), {}),
        ],
        [["write-port", 165], ["read-port"], ["write-pin", 1, 1], ["read-pin", 1], ["read-pin", 0]],
    ),
    (
        "send, as bytes and as ints",
        [("send", (bytes([3, 0, 7, 42, 0, 0, 0, 0]),), {}), ("send", ([2, 0, 7, 0, 0, 0, 0, 0],), {})],
        [["send", 3, 0, 7, 42, 0, 0, 0, 0], ["send", 2, 0, 7, 0, 0, 0, 0, 0]],
    ),
    (
        "dump after a series",
        [("read_adc_series", (511, 0), {"us": 10}), ("dump", (), {})],
        [["read-adc-series", 511, 0, "--us", 10], ["dump"]],
    ),
    ("demo", [("demo", (), {}), ("read_port", (), {})], [["demo"], ["read-port"]]),
]


def returned(step, value, record):
    """What the method returns, from velmora-cli's record of the step."""
    if step == "send":
        return bytes(record["received"])
    if step == "dump":
        return bytes(record["ram"])
    if step in ("read_ram", "read_adc", "read_port", "read_pin"):
        return record["result"]
    return None


@pytest.mark.parametrize("name,calls,steps", CASES, ids=[case[0] for case in CASES])
def test_each_command_sends_and_returns_what_velmora_cli_does(name, calls, steps, cli):
    expected = cli(*steps)
    assert expected.status == 0, expected.err
    records = expected.records
    assert len(records) == len(calls)

    simulation = velmora.simulated()
    with simulation.Board() as board:
        for (method, args, kwargs), record in zip(calls, records):
            value = getattr(board, method)(*args, **kwargs)
            last = board.last
            assert last.command == record["command"]
            assert last.sent == bytes(record["sent"])
            assert last.received == bytes(record["received"])
            assert last.verdict == record["verdict"]
            assert last.result == record["result"]
            assert value == returned(method, value, record)
    if name == "demo":
        assert simulation.boards_on_bus[0].port_b == 0


def test_boards_lists_what_velmora_cli_list_lists(cli):
    expected = cli(["list"]).records
    simulation = velmora.simulated(boards=2)
    simulation.boards_on_bus[1].plugged = False
    listed = simulation.boards()
    assert [(b.path, b.version, b.can_open, b.reason, b.port, b.serial, b.open_by) for b in listed] == [
        (r["path"], r["version"], r["canOpen"], r["reason"], r["port"], r["serial"], ()) for r in expected
    ]
    simulation.boards_on_bus[1].plugged = True
    assert [b.path for b in simulation.boards()] == [b.path for b in simulation.boards_on_bus]
    # Another program that has a board open is named beside it.
    simulation.boards_on_bus[1].open_by = [(4242, "python3")]
    assert simulation.boards_on_bus[1].open_by == ((4242, "python3"),)
    assert [b.open_by for b in simulation.boards()] == [(), ((4242, "python3"),)]
    for bad in ([4242], [("4242", "python3")], [(True, "x")], [(4242, b"python3")]):
        with pytest.raises(TypeError):
            simulation.boards_on_bus[1].open_by = bad
    assert simulation.boards_on_bus[1].open_by == ((4242, "python3"),)
    # The same while a Board is open, and that Board keeps working.
    with simulation.Board(board=simulation.boards_on_bus[1].path) as board:
        assert len(simulation.boards()) == 2
        board.write_ram(1, 2)
        assert simulation.boards_on_bus[1].ram[1] == 2
        assert simulation.boards_on_bus[0].ram[1] == 0
