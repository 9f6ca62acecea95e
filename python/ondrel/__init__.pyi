import os
from typing import Any, Iterable, Sequence, Iterator, List, NamedTuple, Optional, Tuple, Union

Text = Union[str, bytes]

class Error(ValueError): ...
class NumberTextError(Error): ...
class ChoiceError(Error): ...
class BrandFileError(Error): ...
class BrandTableError(Error): ...
class CheckerError(Error): ...

class Detection:
    brand: Optional[str]
    valid: bool
    reason: str
    def __init__(self, brand: Optional[str], valid: bool, reason: str) -> None: ...

class PartialDetection:
    brands: List[str]
    potentially_valid: bool
    def __init__(self, brands: List[str], potentially_valid: bool) -> None: ...

class Brand:
    name: str
    patterns: List[str]
    lengths: List[int]
    luhn: bool
    gaps: List[int]
    code_name: str
    code_size: int
    def __init__(
        self,
        name: str,
        patterns: List[str],
        lengths: List[int],
        luhn: bool,
        gaps: List[int],
        code_name: str,
        code_size: int,
    ) -> None: ...

class BrandTable:
    @classmethod
    def from_file(cls, path: Union[str, os.PathLike[str]]) -> BrandTable: ...
    @classmethod
    def builtin(cls) -> BrandTable: ...
    def brands(self) -> List[Brand]: ...
    def brand_file_text(self) -> str: ...

class Finding(NamedTuple):
    path: str
    line: int
    column: int
    brand: str
    masked: str
    number: Optional[str] = ...

class NotRead(NamedTuple):
    path: str
    reason: str

ScanItem = Union[Finding, NotRead]
PathArg = Union[str, bytes, os.PathLike[str]]

class Checker:
    family: str
    def __init__(self, family: str) -> None: ...
    def check(self, number: Text, expiry: Text) -> str: ...

def detect(number: Text, table: Optional[BrandTable] = ...) -> Detection: ...
def detect_many(
    numbers: Iterable[Text], table: Optional[BrandTable] = ...
) -> List[Tuple[Optional[str], bool, str]]: ...
def detect_partial(prefix: Text, table: Optional[BrandTable] = ...) -> PartialDetection: ...
def validate_cvv(code: Text, brand: Optional[str] = ..., table: Optional[BrandTable] = ...) -> bool: ...
def validate_expiry(text: Text) -> bool: ...
def format(number: Text, mask: bool = ..., table: Optional[BrandTable] = ...) -> str: ...
def complete(digits: Text) -> str: ...
def brands(table: Optional[BrandTable] = ...) -> List[Brand]: ...
def generate(
    brand: Optional[str],
    count: int,
    seed: Optional[int] = ...,
    bin: Optional[str] = ...,
    unique: bool = ...,
    fields: Optional[Union[str, Sequence[str]]] = ...,
    *,
    length: Optional[int] = ...,
    expiry_years: int = ...,
    table: Optional[BrandTable] = ...,
) -> Iterator[Any]: ...
def mask(text: Text, keep: str = ..., table: Optional[BrandTable] = ...) -> Text: ...
def mask_many(texts: Iterable[Text], keep: str = ..., table: Optional[BrandTable] = ...) -> List[Text]: ...
def check(family: str, number: Text, expiry: Text) -> str: ...
def scan_bytes(
    data: Text,
    name: str = ...,
    table: Optional[BrandTable] = ...,
    show_numbers: bool = ...,
    *,
    ignore: Iterable[Text] = ...,
    max_expansion: int = ...,
) -> List[ScanItem]: ...
def scan(
    paths: Union[PathArg, Iterable[PathArg]],
    jobs: Optional[int] = ...,
    exclude: Iterable[str] = ...,
    follow: bool = ...,
    table: Optional[BrandTable] = ...,
    show_numbers: bool = ...,
    ignore: Iterable[Text] = ...,
    max_expansion: int = ...,
) -> Iterator[ScanItem]: ...
