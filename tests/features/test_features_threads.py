"""Threaded comments and persons: every part of a package read as dicts, and the two parts
written back from them as bytes, on literal packages and on an openpyxl-made workbook."""

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")

from turbo_support import REL, rels, write_package  # noqa: E402
from zip_support import rewrite_zip  # noqa: E402

THREADED_REL = "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment"
PERSON_REL = "http://schemas.microsoft.com/office/2017/10/relationships/person"

COMMENTS_2 = ('<ThreadedComments><threadedComment ref="C1" personId="{P}" id="{Z}">'
              "<text>two</text></threadedComment></ThreadedComments>")
COMMENTS_1 = ('<x:ThreadedComments><x:threadedComment ref="B2" dT="2024-05-01T10:00:00.00" '
              'personId="{P}" id="{A}" done="1"><x:text>a &lt;b&gt; &#x41;&#65; '
              "&nbsp; &amp</x:text></x:threadedComment>"
              '<threadedComment ref="B2" personId="{P}" id="{B}" parentId="{A}" dT="">'
              "<text/></threadedComment></x:ThreadedComments>")
PERSONS = ('<personList><person displayName="Ann &amp; O\'Neil" id="{P}" userId="u" '
           'providerId="AD"/></personList>')


def package(tmp_path, name, parts):
    base = {"xl/workbook.xml": "<workbook/>", "[Content_Types].xml": "<Types/>"}
    return write_package(tmp_path / name, {**base, **parts})


def test_parts_in_archive_order_with_decoding(tmp_path):
    path = package(tmp_path, "t.xlsx", {
        "xl/threadedComments/threadedComment2.xml": COMMENTS_2,
        "xl/threadedComments/threadedComment1.xml": COMMENTS_1,
        "xl/ThreadedComments/threadedComment3.xml": COMMENTS_2,  # other case: not read
        "xl/persons/person.xml": PERSONS,
    })
    got = _belvo.read_threaded_comments(path)
    assert list(got) == ["comments", "persons"]
    two, first, reply = got["comments"]
    assert two["id"] == "{Z}" and two["text"] == "two"
    assert list(first) == ["cell", "text", "author_id", "created", "id", "parent_id"]
    assert first == {"cell": "B2", "text": "a <b> AA &nbsp; &amp", "author_id": "{P}",
                     "created": "2024-05-01T10:00:00.00", "id": "{A}", "parent_id": None}
    assert reply["created"] == "" and reply["parent_id"] == "{A}" and reply["text"] == ""
    assert got["persons"] == [{"id": "{P}", "display_name": "Ann & O'Neil"}]


@pytest.mark.parametrize("text", [
    "a&lt;b cd",  # the plain twin of the others
    "<![CDATA[a<b]]> c<!--x-->d",
    "a<!-- </text> -->&#60;b c<?pi </text>?>d",
])
def test_text_reads_as_its_plain_twin(tmp_path, text):
    path = package(tmp_path, "t.xlsx", {"xl/threadedComments/threadedComment1.xml": (
        '<ThreadedComments><threadedComment ref="B&#50;" personId="{P}" id="&#123;A}">'
        f"<text>{text}</text></threadedComment></ThreadedComments>")})
    [got] = _belvo.read_threaded_comments(path)["comments"]
    assert (got["cell"], got["id"], got["text"]) == ("B2", "{A}", "a<b cd")


def test_read_failures(tmp_path):
    assert _belvo.read_threaded_comments(package(tmp_path, "none.xlsx", {})) == {
        "comments": [], "persons": []}
    bad = package(tmp_path, "bad.xlsx", {"xl/threadedComments/threadedComment1.xml": COMMENTS_2,
                                         "xl/persons/person1.xml": '<person id="x"/>'})
    with pytest.raises(_belvo.BelvoError,
                       match="format error: persons part: missing <personList> root"):
        _belvo.read_threaded_comments(bad)
    with pytest.raises(TypeError, match="path"):
        _belvo.read_threaded_comments(b"x.xlsx")
    with pytest.raises(_belvo.BelvoError, match="io error: "):
        _belvo.read_threaded_comments(str(tmp_path / "missing.xlsx"))


COMMENT = {"cell": "A1", "text": "t", "author_id": "P", "id": "C"}


@pytest.mark.parametrize("comments, persons, error, message", [
    ((COMMENT,), (), ValueError, "comments must be a list of dicts"),
    ([COMMENT], (), ValueError, "persons must be a list of dicts"),
    ([COMMENT, "x"], [], ValueError, "each threaded comment must be a dict"),
    ([{"text": "t", "author_id": "P"}], [], ValueError, "missing required key 'cell'"),
    ([{**COMMENT, "cell": 5}], [], ValueError, "key 'cell' must be a string"),
    ([{**COMMENT, "text": None}], [], ValueError, "key 'text' must be a string"),
    ([{**COMMENT, "created": 5}], [], TypeError, "not an instance of 'str'"),
    ([COMMENT], [{"id": "p"}, 3], ValueError, "missing required key 'display_name'"),
    ([{**COMMENT, "id": 1}], [3], ValueError, "key 'id' must be a string"),
])
def test_write_argument_errors(comments, persons, error, message):
    with pytest.raises(error, match=message):
        _belvo.write_threaded_comments(comments, persons)


def test_write_then_read_round_trip_and_turbo_getter(tmp_path):
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"] = 1
    base = tmp_path / "base.xlsx"
    wb.save(base)
    comments = [
        {"cell": "B2", "text": 'a<b & "c"\x01 _x0041_', "author_id": "{P}", "id": "{A}",
         "created": "2024-05-01T10:00:00.00", "parent_id": None},
        {"cell": "B2", "text": "", "author_id": "{P}", "id": "{B}", "parent_id": "{A}",
         "created": "", "ignored": 1},
    ]
    persons = [{"id": "{P}", "display_name": "O'Neil \"Ann\""}]
    parts = _belvo.write_threaded_comments(comments, persons)
    assert list(parts) == ["threaded_comments_xml", "persons_xml"]

    out = tmp_path / "threaded.xlsx"

    def change(name, data):
        if name == "xl/worksheets/_rels/sheet1.xml.rels":
            return None
        if name == "xl/_rels/workbook.xml.rels":
            return data.replace(b"</Relationships>", (
                f'<Relationship Id="rIdP" Type="{PERSON_REL}" '
                'Target="persons/person.xml"/></Relationships>').encode())
        return data

    rewrite_zip(base, change, [
        ("xl/worksheets/_rels/sheet1.xml.rels",
         rels(("rId1", THREADED_REL, "../threadedComments/threadedComment1.xml"))),
        ("xl/threadedComments/threadedComment1.xml", parts["threaded_comments_xml"]),
        ("xl/persons/person.xml", parts["persons_xml"]),
    ], to=out, keep_info=True)

    got = _belvo.read_threaded_comments(str(out))
    expected = [{k: c.get(k) for k in ("cell", "text", "author_id", "created", "id", "parent_id")}
                for c in comments]
    expected[0]["text"] = 'a<b & "c"_x0001_ _x0041_'  # the control travels as its escape
    assert got == {"comments": expected, "persons": persons}
    assert _belvo.write_threaded_comments(got["comments"], got["persons"]) == \
        _belvo.write_threaded_comments(expected, persons)

    sheet = _belvo.read_excel_turbo(str(out)).load_sheet("S", features=["comments"])
    first, reply = sheet.threaded_comments()
    assert (first["ref"], first["id"], first["person_display_name"], first["text"]) == (
        "B2", "{A}", "O'Neil \"Ann\"", expected[0]["text"])
    assert reply["parent_id"] == "{A}" and reply["datetime"] == ""
