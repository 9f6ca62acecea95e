"""The ondrel module against ondrel-cli, the reference, on the same inputs; its types and errors;
and Ctrl-C in its long calls. ONDREL_CLI names the command-line tool to compare with."""

import csv
import io
import os
import random
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import ondrel

CLI = os.environ.get("ONDREL_CLI", "ondrel-cli")
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MORE_BRANDS = os.path.join(SOURCE_DIR, "packaging", "brands", "more-brands.json")


def cli(*args, stdin=""):
    run = subprocess.run([CLI, *args], input=stdin.encode(), capture_output=True, check=False)
    assert run.returncode in (0, 1), run.stderr.decode()
    return run.stdout.decode()


def cli_csv(*args, stdin=""):
    return list(csv.DictReader(io.StringIO(cli(*args, "--format", "csv", stdin=stdin))))


def luhn_digit(body):
    total = 0
    for i, digit in enumerate(reversed(body)):
        value = int(digit) * (2 if i % 2 == 0 else 1)
        total += value - 9 if value > 9 else value
    return str((10 - total % 10) % 10)


def edge_numbers(table=None):
    """Numbers on every edge of every pattern of the table (one below, the ends, one above), at
    each length 12 to 20, with the right and a wrong check digit, then random digit runs: the kind
    of inputs the differential test against the npm packages draws."""
    rng = random.Random(20261215)
    heads = set()
    for brand in ondrel.brands(table):
        for pattern in brand.patterns:
            low, _, high = pattern.partition("-")
            high = high or low
            for value in (int(low) - 1, int(low), int(low) + 1, int(high) - 1, int(high), int(high) + 1):
                text = str(value).zfill(len(low))
                if value >= 0 and len(text) == len(low):
                    heads.add(text)
    numbers = []
    for head in sorted(heads):
        for length in range(12, 21):
            body = head + "".join(rng.choice("0123456789") for _ in range(length - 1 - len(head)))
            right = luhn_digit(body)
            numbers += [body + right, body + str((int(right) + 1 + rng.randrange(9)) % 10)]
    numbers += ["".join(rng.choice("0123456789") for _ in range(rng.randint(12, 20))) for _ in range(3000)]
    # Blanks, dashes and other characters, as typed.
    numbers += ["4111 1111 1111 1111", "4111-1111-1111-1111", "4111.1111.1111.1111", "", "x", "３７８２"]
    return numbers


@pytest.mark.parametrize("table_file", [None, MORE_BRANDS])
def test_detect_equals_cli(table_file):
    table = ondrel.BrandTable.from_file(table_file) if table_file else None
    numbers = edge_numbers(table)
    brands_option = ["--brands", table_file] if table_file else []
    rows = cli_csv("detect", "--explain", *brands_option, stdin="".join(n + "\n" for n in numbers))
    assert len(rows) == len(numbers)
    expected = [(None if r["brand"] == "unknown" else r["brand"], r["verdict"] == "valid", r["reason"]) for r in rows]
    assert [tuple(vars(ondrel.detect(n, table=table)).values()) for n in numbers] == expected
    assert ondrel.detect_many(numbers, table=table) == expected
    assert ondrel.detect_many(tuple(n.encode() for n in numbers), table=table) == expected
    assert ondrel.detect_many(iter(numbers), table=table) == expected


def test_detect_partial_cvv_and_expiry_equal_cli():
    prefixes = ["", "3", "34", "35", "4", "5", "6", "60110", "2221", "9", "4x"]
    rows = cli_csv("detect", "--partial", stdin="".join(p + "\n" for p in prefixes))
    for prefix, row in zip(prefixes, rows):
        answer = ondrel.detect_partial(prefix)
        assert (",".join(answer.brands), answer.potentially_valid) == (
            row["brands"],
            row["verdict"] == "potentially-valid",
        ), prefix
    for number, brand in [("378282246310005", "american-express"), ("4111111111111111", "visa"), ("9", None)]:
        for code in ["123", "1234", "12", "12a", "", "12345"]:
            row = cli_csv("detect", "--cvv", code, number)[0]
            assert ondrel.validate_cvv(code, brand) == (row["cvv"] == "valid"), (number, code)
    for expiry in ["12/99", "01/20", "13/30", "12/2040", "2040-12", "1240", "", "12 / 40", "00/30"]:
        row = cli_csv("detect", "--expiry", expiry, "4111111111111111")[0]
        assert ondrel.validate_expiry(expiry) == (row["expiry"] == "valid"), expiry


def test_results_read_like_the_manual():
    assert repr(ondrel.detect("4111111111111112")) == "Detection(brand='visa', valid=False, reason='luhn:1')"
    assert ondrel.detect("0000") == ondrel.Detection(None, False, "unknown-brand")
    assert repr(ondrel.detect_partial("34")) == "PartialDetection(brands=['american-express'], potentially_valid=True)"
    assert "Tell the brand" in ondrel.detect.__doc__


def test_format_and_complete_equal_cli():
    texts = ["4111111111111111", "378282246310005", "3056930902 5904", "6011-0009-9013-9424", "12345", "0" * 32]
    assert [ondrel.format(t) for t in texts] == cli("format", *texts).splitlines()
    assert [ondrel.format(t, mask=True) for t in texts] == cli("format", "--mask", *texts).splitlines()
    assert [ondrel.complete(t) for t in texts] == cli("complete", *texts).splitlines()
    table = ondrel.BrandTable.from_file(MORE_BRANDS)
    assert [ondrel.format(t, table=table) for t in texts] == cli("format", "--brands", MORE_BRANDS, *texts).splitlines()


@pytest.mark.parametrize("text", ["12x4", "", "-", "1" * 33, "4111\n1111"])
def test_format_refuses_what_cli_refuses(text):
    run = subprocess.run([CLI, "format", "--", text], capture_output=True, check=False)
    message = run.stderr.decode().strip()
    for call in (ondrel.format, ondrel.complete):
        with pytest.raises(ondrel.NumberTextError) as raised:
            call(text)
        assert isinstance(raised.value, ValueError)
        # The engine's words after the quoted text, as the tool prints them.
        assert message.endswith(str(raised.value).split(" ", 1)[1]), (message, str(raised.value))


def test_brands_equal_cli():
    rows = cli_csv("brands")
    assert [b.name for b in ondrel.brands()] == [r["name"] for r in rows]
    for brand, row in zip(ondrel.brands(), rows):
        assert ",".join(brand.patterns) == row["patterns"]
        assert ",".join(map(str, brand.lengths)) == row["lengths"]
        assert (brand.luhn, brand.code_name, brand.code_size) == (row["luhn"] == "yes", row["code"], int(row["code-size"]))
    extended = ondrel.brands(ondrel.BrandTable.from_file(MORE_BRANDS))
    assert [b.name for b in extended] == [r["name"] for r in cli_csv("brands", "--brands", MORE_BRANDS)]


@pytest.mark.parametrize(
    "brand,seed,length",
    [("visa", 0, None), ("american-express", 7, None), ("Amex", 18446744073709551615, None), ("visa", 12345, 19),
     ("maestro", 99, 12)],
)
def test_generate_equals_cli(brand, seed, length):
    # More than one block of the iterator, so that blocks join where the tool's run does not break.
    count = 9000
    args = ["generate", "--brand", brand, "--count", str(count), "--seed", str(seed)]
    if length:
        args += ["--length", str(length)]
    assert list(ondrel.generate(brand, count, seed=seed, length=length)) == cli(*args).splitlines()


@pytest.mark.parametrize(
    "choice,args",
    [
        (dict(brand=None, bin="453590"), ["--bin", "453590"]),
        (dict(brand="visa", bin="4xxx12xxxxxxxxxx"), ["--brand", "visa", "--bin", "4xxx12xxxxxxxxxx"]),
        (dict(brand=None, bin="3", length=15), ["--bin", "3", "--length", "15"]),
        (dict(brand="visa", unique=True), ["--brand", "visa", "--unique"]),
        (dict(brand=None, bin="5xxxxxxxxxxxx", unique=True), ["--bin", "5xxxxxxxxxxxx", "--unique"]),
    ],
)
def test_generate_patterns_and_unique_equal_cli(choice, args):
    count = 5000
    expected = cli("generate", "--count", str(count), "--seed", "11", *args).splitlines()
    numbers = list(ondrel.generate(count=count, seed=11, **choice))
    assert numbers == expected
    if choice.get("unique"):
        assert len(set(numbers)) == count


@pytest.mark.parametrize(
    "fields,args",
    [
        (("brand", "number", "expiry", "cvv"), ["--brand", "american-express"]),
        ("cvv,number", ["--bin", "3"]),
        (("expiry",), ["--brand", "visa", "--unique", "--expiry-years", "2"]),
    ],
)
def test_generate_records_equal_cli(fields, args):
    names = fields.split(",") if isinstance(fields, str) else list(fields)
    rows = cli_csv("generate", "--count", "4500", "--seed", "5", "--fields", ",".join(names), *args)
    choice = dict(brand=None, bin=None, unique="--unique" in args, expiry_years=5)
    for option, key in (("--brand", "brand"), ("--bin", "bin"), ("--expiry-years", "expiry_years")):
        if option in args:
            value = args[args.index(option) + 1]
            choice[key] = int(value) if key == "expiry_years" else value
    records = list(ondrel.generate(count=4500, seed=5, fields=fields, **choice))
    assert [r._fields for r in records[:1]] == [tuple(names)]
    assert [tuple("unknown" if v is None else v for v in r) for r in records] == [
        tuple(row[n] for n in names) for row in rows
    ]


def test_generate_from_a_table_and_its_refusals():
    table = ondrel.BrandTable.from_file(MORE_BRANDS)
    extra = [b.name for b in table.brands()][-1]
    expected = cli("generate", "--brands", MORE_BRANDS, "--brand", extra, "--count", "50", "--seed", "3").splitlines()
    assert list(ondrel.generate(extra, 50, seed=3, table=table)) == expected
    assert list(ondrel.generate("visa", 0, seed=1)) == []
    with pytest.raises(ondrel.ChoiceError, match="nosuch not in {visa,"):
        ondrel.generate("nosuch", 1)
    with pytest.raises(ondrel.ChoiceError, match="visa numbers have no length 15"):
        ondrel.generate("visa", 1, length=15)
    with pytest.raises(ondrel.ChoiceError):
        ondrel.generate("visa", 1, seed=2**64)
    with pytest.raises(ondrel.ChoiceError, match="is more than the"):
        ondrel.generate(None, 11, bin="411111111111111x", unique=True)
    with pytest.raises(ondrel.ChoiceError, match="not every number of the BIN pattern 5 is a visa number"):
        ondrel.generate("visa", 1, bin="5")
    with pytest.raises(ondrel.ChoiceError, match="'pin' is not a field"):
        ondrel.generate("visa", 1, fields="number,pin")


MASK_CORPUS = (
    "order 17 paid with 4111 1111 1111 1111 on 2026-12-18\n"
    "amex=378282246310005; diners 3056-9309-0259-04, not 4111111111111112\n"
    "ticket 1234567890123456789012 and café 5555555555554444 ✓\n"
    "no newline at the end 6011000990139424"
)


@pytest.mark.parametrize("keep", ["first6,last4", "last4"])
def test_mask_equals_cli(keep, tmp_path):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(MASK_CORPUS * 50, encoding="utf-8")
    expected = subprocess.run([CLI, "mask", "--keep", keep, str(corpus)], capture_output=True, check=True).stdout
    assert ondrel.mask(corpus.read_bytes(), keep=keep) == expected
    assert ondrel.mask(MASK_CORPUS * 50, keep=keep) == expected.decode("utf-8")
    lines = (MASK_CORPUS * 3).splitlines(keepends=True)
    assert ondrel.mask_many(lines, keep=keep) == [ondrel.mask(line, keep=keep) for line in lines]
    assert ondrel.mask_many([b"4111111111111111"], keep=keep)[0].startswith(b"")


def test_mask_of_utf16_without_a_mark_equals_cli(tmp_path):
    # An export in UTF-16 with no byte-order mark: the module masks it in UTF-16, as mask does.
    export = tmp_path / "export.txt"
    export.write_bytes(MASK_CORPUS.encode("utf-16-le"))
    expected = subprocess.run([CLI, "mask", str(export)], capture_output=True, check=True).stdout
    assert expected.decode("utf-16-le") == ondrel.mask(MASK_CORPUS)
    assert ondrel.mask(export.read_bytes()) == expected
    assert ondrel.mask_many([export.read_bytes()]) == [expected]


def test_mask_of_a_long_text_spans_blocks():
    # A number across the engine's block boundary, 1 MiB in.
    text = "x" * (2**20 - 8) + " 4111111111111111 " + "y" * 100
    masked = ondrel.mask(text)
    assert masked == text.replace("4111111111111111", "411111******1111")


def test_many_take_a_pandas_series():
    pandas = pytest.importorskip("pandas")
    series = pandas.Series(["4111111111111111", "378282246310005", "x"])
    assert ondrel.detect_many(series) == [tuple(vars(ondrel.detect(n)).values()) for n in series]
    assert ondrel.mask_many(series) == ["411111******1111", "378282*****0005", "x"]


def test_checker_equals_cli():
    cases = [("visa", "4111111111111111", "12/2099"), ("visa", "4111111111111111", "01/2001"),
             ("amex", "378282246310005", "12/2099"), ("mastercard", "4111111111111111", "12/2099"),
             ("Discover", "6011000990139424", "12/2099"), ("visa", "41111", "12/2099")]
    for family, number, expiry in cases:
        expected = cli("check", "--card", family.lower(), "--expiry", expiry, number).split("\t")[0]
        assert ondrel.Checker(family).check(number, expiry) == expected, (family, number, expiry)
    with pytest.raises(ondrel.CheckerError):
        ondrel.Checker("visa").check("4111111111111111", "no date")
    with pytest.raises(ondrel.ChoiceError):
        ondrel.Checker("nosuch")


def test_bad_brand_file_raises_with_the_file_and_line(tmp_path):
    bad = tmp_path / "bad.json"
    bad.write_text('{"brands": [\n {"name": "x", "lenghts": [16]}]}')
    with pytest.raises(ondrel.BrandFileError, match="bad.json:2"):
        ondrel.BrandTable.from_file(bad)
    with pytest.raises(ValueError):
        ondrel.BrandTable.from_file(tmp_path / "missing.json")


@pytest.mark.parametrize(
    "call",
    [
        lambda: ondrel.detect(4111111111111111),
        lambda: ondrel.detect(None),
        lambda: ondrel.detect("4111", table="builtin"),
        lambda: ondrel.detect_many("4111111111111111"),
        lambda: ondrel.detect_many([1, 2]),
        lambda: ondrel.detect_many(5),
        lambda: ondrel.detect_partial(3),
        lambda: ondrel.validate_cvv(123, "visa"),
        lambda: ondrel.validate_expiry(1240),
        lambda: ondrel.format(4111111111111111),
        lambda: ondrel.format("4111", mask=True, table=1),
        lambda: ondrel.complete(411),
        lambda: ondrel.mask(bytearray(b"4111")),
        lambda: ondrel.mask("4111", keep=4),
        lambda: ondrel.mask_many([b"ok", 7]),
        lambda: ondrel.generate("visa", "10"),
        lambda: ondrel.generate("visa", 10, seed=1.5),
        lambda: ondrel.generate(4, 10),
        lambda: ondrel.Checker(2),
        lambda: ondrel.Checker("visa").check(4111111111111111, "12/30"),
        lambda: ondrel.BrandTable.from_file(7),
    ],
)
def test_wrong_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "work",
    [
        "for _ in ondrel.generate('visa', 10**15, seed=1): pass",
        "big = '4111111111111111 ' * (1 << 21)\nwhile True: ondrel.mask(big)",
        "many = ['4111111111111111'] * (1 << 20)\nwhile True: ondrel.detect_many(many)",
    ],
)
def test_ctrl_c_stops_long_work(work):
    script = textwrap.dedent(
        """
        import sys, ondrel
        try:
            print("started", flush=True)
        """
    ) + textwrap.indent(work, "    ") + textwrap.dedent(
        """
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(0)
        """
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, env=os.environ)
    try:
        assert child.stdout.readline().strip() == b"started"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    assert out.strip() == b"interrupted"
    assert child.returncode == 0
