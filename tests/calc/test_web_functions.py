"""The web family: ENCODEURL. Each case: formula, context, expected, where the expected value
comes from."""

import pytest

import _belvo
from function_cases import case_id, check, NA


ENCODE = [
    ('=ENCODEURL("a b/c~")', None, "a%20b%2Fc~", "space and slash encoded, tilde kept"),
    ('=ENCODEURL("\u00e4")', None, "%C3%A4", "each UTF-8 byte"),
    ('=ENCODEURL("AZaz09-._")', None, "AZaz09-._", "unreserved characters kept"),
    ('=ENCODEURL("?&=%+")', None, "%3F%26%3D%25%2B", "reserved characters encoded"),
    ("=ENCODEURL(TRUE)", None, "TRUE", "a logical is its text"),
    ("=ENCODEURL(1.5)", None, "1.5", "a number is its text"),
    ('=ENCODEURL("")', None, "", "empty"),
    ("=ENCODEURL(#N/A)", None, NA, "an error argument"),
]


@pytest.mark.parametrize("case", ENCODE, ids=case_id)
def test_encodeurl(case):
    check(case)


def test_every_name_is_listed():
    assert {name for name, category in _belvo.list_functions() if category == "Web"} == {"ENCODEURL"}
