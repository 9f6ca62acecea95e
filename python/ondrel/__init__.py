"""Ondrel: card numbers from Python.

Tell the brand of card numbers and whether they are valid, group and mask them, append Luhn check
digits, make test numbers, hide the card numbers in any text, and find them in files, folders,
archives and bytes (scan, scan_bytes), with the same answers as ``ondrel-cli``. Scans of more files
than one machine reads in time run on a Dask cluster with :mod:`ondrel.dask`.

    >>> import ondrel
    >>> ondrel.detect("4111 1111 1111 1111")
    Detection(brand='visa', valid=True, reason='ok')
    >>> ondrel.format("378282246310005")
    '3782 822463 10005'
    >>> ondrel.mask("paid with 4111111111111111 today")
    'paid with 411111******1111 today'
    >>> list(ondrel.generate("visa", 2, seed=7))  # doctest: +SKIP
    ['4...', '4...']

Every call that answers for a brand table takes ``table=``: None for the built-in brands, or a
:class:`BrandTable` read from a brand file. Errors are :class:`Error` (a ``ValueError``) and its
subclasses, with the engine's message.
"""

from __future__ import annotations

import itertools
import os
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

from . import _ondrel

__all__ = [
    "Brand",
    "BrandFileError",
    "BrandTable",
    "BrandTableError",
    "Checker",
    "CheckerError",
    "ChoiceError",
    "Detection",
    "Error",
    "Finding",
    "NotRead",
    "NumberTextError",
    "PartialDetection",
    "brands",
    "check",
    "complete",
    "detect",
    "detect_many",
    "detect_partial",
    "format",
    "generate",
    "mask",
    "mask_many",
    "scan",
    "scan_bytes",
    "validate_cvv",
    "validate_expiry",
]

Text = Union[str, bytes]

Error = _ondrel.Error
Error.__doc__ = "What the engine refuses; a ValueError, carrying the engine's message."
Error.__module__ = __name__
NumberTextError = _ondrel.NumberTextError
NumberTextError.__doc__ = "A text that is not a number's digits: anything but digits, blanks and dashes, none, or too many."
ChoiceError = _ondrel.ChoiceError
ChoiceError.__doc__ = "A choice the table has no answer for: a brand not in it, a length the brand does not allow."
BrandFileError = _ondrel.BrandFileError
BrandFileError.__doc__ = "A brand file that cannot be read or used; the message names the file and the line."
BrandTableError = _ondrel.BrandTableError
BrandTableError.__doc__ = "Brands that make no table: a name twice, a pattern or length out of bounds."
CheckerError = _ondrel.CheckerError
CheckerError.__doc__ = "An expiry text the card checker cannot read as a date."
for _error in (NumberTextError, ChoiceError, BrandFileError, BrandTableError, CheckerError):
    _error.__module__ = __name__


@dataclass(frozen=True)
class Detection:
    """What detect answers for a number text.

    brand: the table's name for the brand its digits belong to, or None when no brand claims them.
    valid: a known brand, a length the brand allows, and a right Luhn check digit where the brand
        uses one; only digits, blanks and dashes in the text.
    reason: why, in the words of ``ondrel-cli detect --explain``: ok, characters, unknown-brand,
        length, or luhn:D with D the check digit that would be right.
    """

    brand: Optional[str]
    valid: bool
    reason: str


@dataclass(frozen=True)
class PartialDetection:
    """What detect_partial answers for a number typed so far.

    brands: the brands it may still become, in table order; one alone once it is certain.
    potentially_valid: whether some valid number still starts with it.
    """

    brands: List[str]
    potentially_valid: bool


@dataclass(frozen=True)
class Brand:
    """A brand of a brand table, as ``ondrel-cli brands`` lists it.

    name: the brand's name, as detect answers it.
    patterns: its prefixes and ranges (low-high), in the order they are tried.
    lengths: the digit counts it allows.
    luhn: whether a valid number needs a right Luhn check digit.
    gaps: the digit counts after which a grouped number has a blank.
    code_name, code_size: what the brand calls its security code, and its digits.
    """

    name: str
    patterns: List[str]
    lengths: List[int]
    luhn: bool
    gaps: List[int]
    code_name: str
    code_size: int


class BrandTable:
    """A table of card brands: the built-in one, or one read from a brand file.

    Pass it as ``table=`` to any call that answers for brands. Make one with
    :meth:`BrandTable.from_file` or :meth:`BrandTable.builtin`.
    """

    __slots__ = ("_table", "_source")

    def __init__(self, _table: "_ondrel.Table", _source: str) -> None:
        self._table = _table
        self._source = _source

    @classmethod
    def from_file(cls, path: Union[str, "os.PathLike[str]"]) -> "BrandTable":
        """Read a JSON brand file (in the shape of ``ondrel-cli brands --format json``).

        Its brands are added to the built-in ones, each one that names a built-in brand in that
        brand's place, or are the whole table with ``"replace": true``. Raises BrandFileError, with
        the file and line, when the file cannot be read or used.
        """
        path = os.fspath(path)
        if not isinstance(path, str):
            raise TypeError("path must be str or os.PathLike[str]")
        return cls(_ondrel.Table.load(path), path)

    @classmethod
    def builtin(cls) -> "BrandTable":
        """The fifteen brands payment forms test against."""
        return _BUILTIN

    def brands(self) -> List[Brand]:
        """The table's brands, in the order ties between equally long matches are decided."""
        return [Brand(*entry) for entry in self._table.brands()]

    def brand_file_text(self) -> str:
        """The whole table as a brand file with "replace": true, to edit and read back."""
        return self._table.brand_file_text()

    def __repr__(self) -> str:
        return "BrandTable.builtin()" if self is _BUILTIN else "BrandTable.from_file(%r)" % self._source


_BUILTIN = BrandTable(_ondrel.Table.builtin(), "")


def _table(table: Optional[BrandTable]) -> Optional["_ondrel.Table"]:
    if table is None:
        return None
    if not isinstance(table, BrandTable):
        raise TypeError("table must be a BrandTable or None, not %s" % type(table).__name__)
    return table._table


def _items(items: Iterable[Text]) -> Sequence[Text]:
    # Lists and tuples are read in place; a pandas Series, a generator or any other iterable is
    # taken into a list first.
    if isinstance(items, (list, tuple)):
        return items
    if isinstance(items, (str, bytes)):
        raise TypeError("expected an iterable of str, not a single %s" % type(items).__name__)
    return list(items)


def detect(number: Text, table: Optional[BrandTable] = None) -> Detection:
    """Tell the brand of a card number and whether it is valid.

    A number text may hold digits, blanks and dashes; any other character makes it invalid (reason
    "characters"), though its brand is still read from its digits. Valid: a known brand, a length
    the brand allows, and a right Luhn check digit where the brand uses one.

    >>> detect("4111-1111-1111-1112")
    Detection(brand='visa', valid=False, reason='luhn:1')
    """
    return Detection(*_ondrel.detect(number, _table(table)))


def detect_many(numbers: Iterable[Text], table: Optional[BrandTable] = None) -> List[Tuple[Optional[str], bool, str]]:
    """detect for many numbers at once: a list of (brand, valid, reason) tuples, in order.

    Takes a list, a tuple, a pandas Series or any iterable of str (or bytes). The tuples hold what a
    Detection holds, without the cost of one object each; ``Detection(*t)`` makes one. The numbers
    are answered in blocks without the GIL; Ctrl-C stops between blocks.
    """
    return _ondrel.detect_many(_items(numbers), _table(table))


def detect_partial(prefix: Text, table: Optional[BrandTable] = None) -> PartialDetection:
    """The brands a number typed so far may become, and whether it may still become a valid one.

    >>> detect_partial("3")
    PartialDetection(brands=['american-express', 'diners-club', 'jcb'], potentially_valid=True)
    """
    brands_, potentially_valid = _ondrel.detect_partial(prefix, _table(table))
    return PartialDetection(brands_, potentially_valid)


def validate_cvv(code: Text, brand: Optional[str] = None, table: Optional[BrandTable] = None) -> bool:
    """Whether a security code has the digits of the brand's code.

    Only ASCII digits, as many as the brand's code has (4 for american-express); 3 or 4 when brand
    is None. The brand is a name of the table, in any letter case; ChoiceError for one it lacks.
    """
    return _ondrel.validate_cvv(code, brand, _table(table))


def validate_expiry(text: Text) -> bool:
    """Whether an expiry date runs from this month to 19 years ahead.

    Read as MM/YY, MM/YYYY (blanks allowed beside the slash), MMYY, MMYYYY, MM YY, MM YYYY or
    YYYY-MM; a two-digit year is 20YY. Valid through the last day of its month, in local time.
    """
    return _ondrel.validate_expiry(text)


def format(number: Text, mask: bool = False, table: Optional[BrandTable] = None) -> str:
    """Group a card number as its brand prints it, or mask it.

    american-express and diners-club after 4 and 10 digits, the other brands after 4, 8 and 12,
    numbers of no brand in fours. With mask=True only the first 6 and the last 4 digits show, * for
    the others. NumberTextError for a text with anything but digits, blanks and dashes, or with no
    digits or more than 32.

    >>> format("4111111111111111", mask=True)
    '4111 11** **** 1111'
    """
    return _ondrel.format(number, bool(mask), _table(table))


def complete(digits: Text) -> str:
    """The digits followed by the check digit that makes them pass the Luhn check.

    Blanks and dashes are left out; NumberTextError for anything else.

    >>> complete("411111111111111")
    '4111111111111111'
    """
    return _ondrel.complete(digits)


def brands(table: Optional[BrandTable] = None) -> List[Brand]:
    """The brands of the table (default: the built-in one), in the order ties are decided."""
    return (_BUILTIN if table is None else _checked_table(table)).brands()


def _checked_table(table: BrandTable) -> BrandTable:
    _table(table)
    return table


# Numbers made a block at a time: one call into the engine for many of them.
_GENERATE_BLOCK = 4096


_FIELDS = ("brand", "number", "expiry", "cvv")
_records_classes = {}


def _record_class(fields: Tuple[str, ...]) -> type:
    if fields not in _records_classes:
        _records_classes[fields] = NamedTuple("Card", [(name, Optional[str]) for name in fields])
    return _records_classes[fields]


def generate(
    brand: Optional[str],
    count: int,
    seed: Optional[int] = None,
    bin: Optional[str] = None,
    unique: bool = False,
    fields: Optional[Sequence[str]] = None,
    *,
    length: Optional[int] = None,
    expiry_years: int = 5,
    table: Optional[BrandTable] = None,
) -> Iterator[Any]:
    """Make test card numbers of a brand, as an iterator: str numbers, or records with fields=.

    The numbers are uniform over all numbers of the brand and length that detect answers valid
    for; the same seed (0 to 2**64 - 1) gives the same numbers as ``ondrel-cli generate --seed``
    with the same choices. Without a seed one is drawn from the system's entropy.

    brand: a name of the table, in any letter case (amex and diners are short names); may be None
        when bin is given.
    bin: an issuer prefix pattern, digits and x for a drawn digit (453590, 4xxx12xxxxxxxxxx); the
        digits after it are drawn, the last one made right for Luhn unless the pattern fixes it.
    unique: no number twice in the run; a count above the numbers there are is refused.
    fields: names from brand, number, expiry (MM/YY) and cvv: each item is then a record (a named
        tuple) with those attributes, in that order; the brand is None where no brand claims a
        number of the pattern.
    length: digits per number, one the brand allows (default: 16 where allowed, else the shortest;
        with bin the pattern's length when it ends in x, else its brand's).
    expiry_years: expiry months run from next month to this many years ahead, 1 to 19.

    Each number is drawn on its own unless unique, so a long run may repeat one. ChoiceError for a
    brand the table lacks, a length or pattern that makes no numbers, or too many unique ones.
    """
    for name, value in (("count", count), ("expiry_years", expiry_years)):
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError("%s must be int, not %s" % (name, type(value).__name__))
    if count < 0:
        raise ChoiceError("count must be 0 or more, not %d" % count)
    if not 1 <= expiry_years <= 19:
        raise ChoiceError("expiry_years must be 1 to 19, not %d" % expiry_years)
    if seed is None:
        seed = int.from_bytes(os.urandom(8), "little")
    elif isinstance(seed, bool) or not isinstance(seed, int):
        raise TypeError("seed must be int or None, not %s" % type(seed).__name__)
    elif not 0 <= seed < 2**64:
        raise ChoiceError("seed must be 0 to 18446744073709551615, not %d" % seed)
    if brand is not None and not isinstance(brand, str):
        raise TypeError("brand must be str or None, not %s" % type(brand).__name__)
    if bin is not None and not isinstance(bin, str):
        raise TypeError("bin must be str or None, not %s" % type(bin).__name__)
    if brand is None and bin is None:
        raise ChoiceError("a brand or a bin pattern is needed")
    if length is not None and (isinstance(length, bool) or not isinstance(length, int)):
        raise TypeError("length must be int or None, not %s" % type(length).__name__)
    if fields is not None:
        if isinstance(fields, str):
            fields = tuple(fields.split(","))
        fields = tuple(fields)
        for name in fields:
            if name not in _FIELDS:
                raise ChoiceError("'%s' is not a field (brand, number, expiry, cvv)" % name)
            if fields.count(name) > 1:
                raise ChoiceError("'%s' is there twice" % name)
        if not fields:
            raise ChoiceError("fields names none of brand, number, expiry, cvv")
    # Made here, so that a wrong choice is raised by the call, not by the first next().
    if bin is None and not unique and fields is None:
        return _numbers(_ondrel.Generator(_table(table), brand, length, seed), count)
    records = _ondrel.Records(
        _table(table),
        brand or "",
        bin,
        length,
        bool(unique),
        fields is not None and "expiry" in fields,
        fields is not None and "cvv" in fields,
        expiry_years,
        seed,
        count,
    )
    if fields is None:
        return (record[1] for record in _blocks(records, count))
    card = _record_class(fields)
    places = [_FIELDS.index(name) for name in fields]
    return (card._make([record[i] for i in places]) for record in _blocks(records, count))


def _blocks(source: Any, count: int) -> Iterator[Any]:
    # Handed out by chain's own loop, with no Python frame for each item.
    full, rest = divmod(count, _GENERATE_BLOCK)
    sizes = itertools.chain(itertools.repeat(_GENERATE_BLOCK, full), (rest,) if rest else ())
    return itertools.chain.from_iterable(map(source.block, sizes))


def _numbers(generator: "_ondrel.Generator", count: int) -> Iterator[str]:
    return _blocks(generator, count)


def mask(text: Text, keep: str = "first6,last4", table: Optional[BrandTable] = None) -> Text:
    """Hide every card number in a text, as ``ondrel-cli mask`` does; returns the same type.

    Every number that ``ondrel-cli scan`` would report has its hidden digits replaced by *; every
    other character stays as it was. keep: "first6,last4" (the default) or "last4". A str is read
    as its UTF-8 bytes. The text is masked a block at a time without the GIL; Ctrl-C stops
    between blocks.

    >>> mask(b"card 4111 1111 1111 1111.", keep="last4")
    b'card **** **** **** 1111.'
    """
    if not isinstance(keep, str):
        raise TypeError("keep must be str, not %s" % type(keep).__name__)
    return _ondrel.mask(text, keep, _table(table))


def mask_many(texts: Iterable[Text], keep: str = "first6,last4", table: Optional[BrandTable] = None) -> List[Text]:
    """mask for each text of a list, a tuple, a pandas Series or any iterable: a list, in order.

    Each text is masked on its own (a number never runs from one into the next) and keeps its type.
    """
    if not isinstance(keep, str):
        raise TypeError("keep must be str, not %s" % type(keep).__name__)
    return _ondrel.mask_many(_items(texts), keep, _table(table))


class Finding(NamedTuple):
    """A card number found by scan or scan_bytes, as ``ondrel-cli scan --format csv`` reports it.

    A named tuple: made in large numbers, it costs a tuple, compares and hashes as one.

    path: the file, or "archive!member" for a stream inside one (as read: file names that are not
        UTF-8 keep their bytes as surrogates, as os.fsdecode gives them).
    line, column: where its first digit is, 1-based, counted in the whole stream; a line ends at
        LF, CR LF or a lone CR; the column counts bytes.
    brand: the table's name for its brand.
    masked: the number as it stands, separators kept, with the first 6 and the last 4 digits shown.
    number: the number as it stands, with show_numbers=True; None otherwise.
    """

    path: str
    line: int
    column: int
    brand: str
    masked: str
    number: Optional[str] = None


class NotRead(NamedTuple):
    """A file, archive member or folder that scan could not read, or not to its end, and why."""

    path: str
    reason: str


ScanItem = Union[Finding, NotRead]


def _scan_item(values: Tuple[Any, ...]) -> ScanItem:
    return NotRead._make(values) if len(values) == 2 else Finding._make(values)


def _ignored(ignore: Iterable[Text]) -> List[str]:
    if isinstance(ignore, (str, bytes)):
        raise TypeError("ignore must be an iterable of numbers, not a single %s" % type(ignore).__name__)
    return [os.fsdecode(number) if isinstance(number, bytes) else number for number in ignore]


def scan_bytes(
    data: Text,
    name: str = "<bytes>",
    table: Optional[BrandTable] = None,
    show_numbers: bool = False,
    *,
    ignore: Iterable[Text] = (),
    max_expansion: int = 1000,
) -> List[ScanItem]:
    """Find the card numbers in bytes held in memory, as ``ondrel-cli scan`` finds them in a file
    of those bytes: a list of Finding, with a NotRead for any part that could not be read.

    Compressed data (gzip, bzip2, xz, zstd) is decompressed and archives (zip, tar, ...) are read
    member by member, their findings named "name!member". A str is read as its UTF-8 bytes.
    show_numbers: give each finding's number in full as well. ignore: numbers (digits, blanks or
    dashes) never reported. max_expansion: the most times its own size the data may grow to when
    decompressed (and past 1 GiB) before it is given up as a bomb; 0 for no limit.

    >>> scan_bytes(b"paid 4111 1111 1111 1111\\n")
    [Finding(path='<bytes>', line=1, column=6, brand='visa', masked='4111 11** **** 1111', number=None)]
    """
    if not isinstance(name, str):
        raise TypeError("name must be str, not %s" % type(name).__name__)
    items = _ondrel.scan_bytes(
        data, os.fsencode(name), _table(table), bool(show_numbers), _ignored(ignore), int(max_expansion)
    )
    return [_scan_item(values) for values in items]


def _paths(paths: Union[str, bytes, "os.PathLike[str]", Iterable[Any]]) -> List[bytes]:
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fsencode(path) for path in paths]


def scan(
    paths: Union[str, bytes, "os.PathLike[str]", Iterable[Union[str, bytes, "os.PathLike[str]"]]],
    jobs: Optional[int] = None,
    exclude: Iterable[str] = (),
    follow: bool = False,
    table: Optional[BrandTable] = None,
    show_numbers: bool = False,
    ignore: Iterable[Text] = (),
    max_expansion: int = 1000,
) -> Iterator[ScanItem]:
    """Find the card numbers in files and folders, as ``ondrel-cli scan`` does: an iterator of
    Finding and, in the same stream, a NotRead for each file, member or folder it could not read.

    paths: a path or a list of them; "-" reads standard input. Folders are walked in name order;
    compressed files are decompressed, archives and documents read member by member ("archive!member"),
    large plain files read in pieces several at a time. Items come in path order, as soon as their
    turn comes, the same findings as ``ondrel-cli scan --show-numbers --format csv`` gives.

    jobs: files and pieces scanned at a time (None: one per processor). exclude: glob patterns
    (fnmatch) on the path below a folder given, left out. follow: follow symbolic links inside
    folders. table: the brand table. show_numbers: give each finding's number in full as well.
    ignore: numbers never reported. max_expansion: the most times its size a file may grow to when
    decompressed (and past 1 GiB) before it is given up as a bomb; 0 for no limit.

    The scan runs on threads of its own without the GIL and stops when the iterator is closed or
    collected, or at Ctrl-C (KeyboardInterrupt); its threads are joined before that returns. What
    waits to be taken is held in a few hundred kilobytes, so a slow consumer slows the scan.

    >>> for item in scan(["exports/", "backup.tar.gz"]):  # doctest: +SKIP
    ...     print(item)
    """
    if jobs is not None and (not isinstance(jobs, int) or jobs < 1):
        raise ChoiceError("jobs must be a positive number, not %r" % (jobs,))
    if isinstance(exclude, str):
        exclude = [exclude]
    run = _ondrel.Scan(
        _paths(paths),
        jobs or 0,
        [os.fsencode(pattern) for pattern in exclude],
        bool(follow),
        _table(table),
        bool(show_numbers),
        _ignored(ignore),
        int(max_expansion),
    )
    return _scan_items(run)


def _scan_items(run: "_ondrel.Scan") -> Iterator[ScanItem]:
    try:
        while True:
            block = run.next(512)
            if not block:
                return
            for values in block:
                yield _scan_item(values)
    finally:
        run.close()


# The card checker's families, by the names ondrel-cli check --card takes.
_FAMILIES = {
    "amex": 0,
    "optima": 1,
    "visa": 2,
    "mastercard": 3,
    "eurocard": 4,
    "discover": 5,
    "novous": 6,
}


class Checker:
    """The desktop program's card checker: valid, invalid or expired for a card family.

    family: amex, optima, visa, mastercard, eurocard, discover or novous, in any letter case. The
    checker reads only the digits of a number, at least 13 of them; the family's leading digit
    (amex and optima 37, visa 4, mastercard and eurocard 5, discover and novous 6); and the Luhn
    sum over the first 16 digits, padded to 16 with zeros in front. A number that passes is expired
    once the last day of its expiry month has gone by.
    """

    __slots__ = ("family", "_family")

    def __init__(self, family: str) -> None:
        if not isinstance(family, str):
            raise TypeError("family must be str, not %s" % type(family).__name__)
        key = family.lower()
        if key not in _FAMILIES:
            raise ChoiceError("%s not in {%s}" % (family, ",".join(_FAMILIES)))
        self.family = key
        self._family = _FAMILIES[key]

    def check(self, number: Text, expiry: Text) -> str:
        """The checker's verdict, "valid", "invalid" or "expired", for a number and an expiry text
        (as the program reads one: mm/yyyy, mm/yy, ...). CheckerError for an expiry it cannot read.
        """
        return _ondrel.check(self._family, number, expiry)

    def __repr__(self) -> str:
        return "Checker(%r)" % self.family


def check(family: str, number: Text, expiry: Text) -> str:
    """Checker(family).check(number, expiry)."""
    return Checker(family).check(number, expiry)
