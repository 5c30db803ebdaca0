"""Advanced search: parses the query string the client sends and finds the items.

The query q is a conjunction of terms separated by blanks, each
    [-]field:(value OR value ...)   or   [-]field:"phrase"   or   [-]field:value
over the fields collection, identifier, format and /metadata/stream_only. A
leading "-" negates the term. An empty group "()" matches nothing. Anything
else (other fields, operators, unbalanced brackets or quotes, unknown request
parameters, a sort order, a format other than xml) is refused with SearchError
instead of being guessed at.
"""
import re
from dataclasses import dataclass
from urllib.parse import parse_qsl

import documents

PARAMETERS = ("q", "fl[]", "sort[]", "fmt", "xmlsearch", "rows", "page")
TERM_FIELDS = ("collection", "identifier", "format", "/metadata/stream_only")
DEFAULT_ROWS = 50

_FIELD = re.compile(r"/?[A-Za-z_][A-Za-z0-9_]*(?:/[A-Za-z_][A-Za-z0-9_]*)*")
_VALUE = re.compile(r"[A-Za-z0-9._-]+")
_NUMBER = re.compile(r"[0-9]{1,9}")


class SearchError(ValueError):
    pass


@dataclass
class Term:
    negated: bool
    field: str
    values: list

    def matches(self, show):
        if self.field == "collection":
            hit = show.collection in self.values
        elif self.field == "identifier":
            hit = show.identifier in self.values
        elif self.field == "format":
            formats = [f.lower() for f in show.formats()]
            hit = any(value.lower() in formats for value in self.values)
        else:  # /metadata/stream_only
            hit = show.stream_only
        return hit != self.negated


@dataclass
class Search:
    q: str
    terms: list
    fields: list
    rows: int
    page: int

    @property
    def start(self):
        return (self.page - 1) * self.rows

    def run(self, catalogue):
        """The matching shows in the catalogue's stable order."""
        return [show for show in catalogue.shows if all(term.matches(show) for term in self.terms)]

    def answer(self, catalogue):
        matches = self.run(catalogue)
        params = [("q", self.q), ("fl", ",".join(self.fields)), ("wt", "xml"), ("rows", str(self.rows)),
                  ("start", str(self.start))]
        return documents.search_results(params, self.fields, matches, self.start, self.rows)


def _group_values(inner, where):
    words = inner.split(" ")
    if words == [""]:
        return []
    values = []
    for index, word in enumerate(words):
        if index % 2 == 1:
            if word != "OR":
                raise SearchError(f"expected OR in the group at {where}, found {word!r}")
        elif not _VALUE.fullmatch(word):
            raise SearchError(f"bad value {word!r} in the group at {where}")
        else:
            values.append(word)
    if len(words) % 2 == 0:
        raise SearchError(f"the group at {where} ends with OR")
    return values


def parse_q(text):
    terms = []
    position = 0
    length = len(text)
    while True:
        while position < length and text[position] == " ":
            position += 1
        if position >= length:
            break
        negated = text[position] == "-"
        if negated:
            position += 1
        match = _FIELD.match(text, position)
        if not match:
            raise SearchError(f"expected a field name at {position}")
        field = match.group()
        position = match.end()
        if field not in TERM_FIELDS:
            raise SearchError(f"unknown search field {field!r}")
        if position >= length or text[position] != ":":
            raise SearchError(f"expected ':' after {field!r}")
        position += 1
        if position < length and text[position] == "(":
            end = text.find(")", position)
            if end < 0:
                raise SearchError(f"unclosed '(' at {position}")
            values = _group_values(text[position + 1:end], position)
            position = end + 1
        elif position < length and text[position] == '"':
            end = text.find('"', position + 1)
            if end < 0:
                raise SearchError(f"unclosed quote at {position}")
            values = [text[position + 1:end]]
            position = end + 1
        else:
            match = _VALUE.match(text, position)
            if not match:
                raise SearchError(f"expected a value at {position}")
            values = [match.group()]
            position = match.end()
        if position < length and text[position] != " ":
            raise SearchError(f"unexpected {text[position]!r} at {position}")
        if field == "/metadata/stream_only" and values != ["1"]:
            raise SearchError("stream_only can only be searched for 1")
        terms.append(Term(negated, field, values))
    if not terms:
        raise SearchError("empty query")
    return terms


def _single(pairs, name):
    values = [value for key, value in pairs if key == name]
    if len(values) > 1:
        raise SearchError(f"parameter {name} given {len(values)} times")
    return values[0] if values else None


def _number(text, name, minimum, default):
    if text is None:
        return default
    if not _NUMBER.fullmatch(text) or int(text) < minimum:
        raise SearchError(f"bad {name} {text!r}")
    return int(text)


def parse_request(query_string):
    """The Search asked for by an /advancedsearch.php query string, or SearchError."""
    if not query_string:
        raise SearchError("no query")
    try:
        pairs = parse_qsl(query_string, keep_blank_values=True, strict_parsing=True, errors="strict")
    except (ValueError, UnicodeDecodeError) as error:
        raise SearchError(f"unreadable query string: {error}") from None
    for key, _ in pairs:
        if key not in PARAMETERS:
            raise SearchError(f"unknown parameter {key!r}")
    q = _single(pairs, "q")
    if q is None:
        raise SearchError("no q parameter")
    fmt = _single(pairs, "fmt")
    if fmt != "xml":
        raise SearchError("only fmt=xml is served")
    _single(pairs, "xmlsearch")
    for key, value in pairs:
        if key == "sort[]" and value:
            raise SearchError("sorting is not served")
    fields = [value for key, value in pairs if key == "fl[]"] or list(documents.SEARCH_FIELDS)
    for name in fields:
        if name not in documents.SEARCH_FIELDS:
            raise SearchError(f"unknown field {name!r} in fl[]")
    rows = _number(_single(pairs, "rows"), "rows", 0, DEFAULT_ROWS)
    page = _number(_single(pairs, "page"), "page", 1, 1)
    return Search(q, parse_q(q), fields, rows, page)


def rows_parameter(query_string):
    """The rows value as written, without judging the rest; tells a count from a show request."""
    try:
        pairs = parse_qsl(query_string, keep_blank_values=True)
    except ValueError:
        return None
    values = [value for key, value in pairs if key == "rows"]
    return values[0] if len(values) == 1 else None
