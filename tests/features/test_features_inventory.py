"""Inventories of one package: pass-through part lists, signatures, external links, slicers
and timelines, Power Query. Packages are written here with zipfile, so each case shows the
entry names and markup it depends on."""

import re
import struct
import warnings
import zipfile

import pytest

import _belvo

INVENTORIES = [
    _belvo.feature_parts,
    _belvo.rich_data_parts,
    _belvo.control_parts,
    _belvo.is_signed_workbook,
    _belvo.signature_info,
    _belvo.external_links,
    _belvo.slicer_inventory,
    _belvo.power_query_inventory,
]


def write_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zipfile.ZipFile(path, "w", method) as z:
            for name, text in entries:
                z.writestr(name, text)
    return str(path)


def damage_payload(path, name):
    """Overwrites the deflated payload of `name` with bytes that do not inflate."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    data = bytearray(open(path, "rb").read())
    header = info.header_offset
    name_len, extra_len = struct.unpack_from("<HH", data, header + 26)
    start = header + 30 + name_len + extra_len
    data[start : start + info.compress_size] = b"\xff" * info.compress_size
    open(path, "wb").write(bytes(data))


def damage_local_header(path, name):
    with zipfile.ZipFile(path) as z:
        offset = z.getinfo(name).header_offset
    data = bytearray(open(path, "rb").read())
    data[offset : offset + 4] = b"XXXX"
    open(path, "wb").write(bytes(data))


# --- pass-through part lists --------------------------------------------------------------

MIXED = [
    ("xl/workbook.xml", "<workbook/>"),
    ("xl/richData/rdrichvalue.xml", "<rv/>"),
    ("xl/metadata.xml", "<metadata/>"),
    ("xl/activeX/", ""),
    ("xl/ctrlProps/ctrlProp1.xml", "<formControlPr/>"),
    ("xl/activeX/activeX1.xml", "<ax/>"),
    ("xl/embeddings/oleObject1.bin", "ole"),
    ("XL/ctrlProps/ctrlProp2.xml", "<x/>"),
    ("xl/RichData/x.xml", "<x/>"),
    ("xl/metadata.xml", "<metadata/>"),
    ("xl/richData/_rels/richValueRel.xml.rels", "<Relationships/>"),
    ("xl/slicers/slicer1.xml", '<slicers><slicer name="S" cache="C"/></slicers>'),
    ("customXml/item1.xml", "<x/>"),
    ("_xmlsignatures/sig2.xml", "<Signature/>"),
    ("_xmlsignatures/sig1.xml", "<Signature/>"),
    ("xl/externalLinks/externalLink1.xml", '<externalLink><externalBook/></externalLink>'),
    ("xl/externalLinks/_rels/externalLink1.xml.rels", "<Relationships/>"),
]


def test_part_lists_by_entry_name(tmp_path):
    path = write_zip(tmp_path / "mixed.xlsx", MIXED)
    rich = ["xl/metadata.xml", "xl/richData/_rels/richValueRel.xml.rels", "xl/richData/rdrichvalue.xml"]
    controls = ["xl/activeX/", "xl/activeX/activeX1.xml", "xl/ctrlProps/ctrlProp1.xml",
                "xl/embeddings/oleObject1.bin"]
    assert _belvo.rich_data_parts(path) == rich
    assert _belvo.control_parts(path=path) == controls
    parts = _belvo.feature_parts(path)
    assert list(parts) == ["slicers", "rich_data", "power_query", "signatures", "controls",
                           "external_links"]
    assert parts == {
        "slicers": ["xl/slicers/slicer1.xml"],
        "rich_data": rich,
        "power_query": ["customXml/item1.xml"],
        "signatures": ["_xmlsignatures/sig2.xml", "_xmlsignatures/sig1.xml"],
        "controls": controls,
        "external_links": ["xl/externalLinks/_rels/externalLink1.xml.rels",
                           "xl/externalLinks/externalLink1.xml"],
    }


def test_part_lists_of_a_plain_workbook_are_empty(tmp_path):
    path = write_zip(tmp_path / "plain.xlsx", [("xl/workbook.xml", "<workbook/>")])
    assert _belvo.rich_data_parts(path) == [] and _belvo.control_parts(path) == []
    assert all(v == [] for v in _belvo.feature_parts(path).values())


def test_name_lists_step_over_a_damaged_central_record(tmp_path):
    path = tmp_path / "damaged.xlsx"
    write_zip(path, [("xl/activeX/a.xml", "1"), ("xl/activeX/b.xml", "2"), ("xl/activeX/c.xml", "3")])
    data = bytearray(path.read_bytes())
    first = data.index(b"PK\x01\x02")
    second = data.index(b"PK\x01\x02", first + 4)
    data[second : second + 4] = b"XX\x01\x02"
    path.write_bytes(bytes(data))
    assert _belvo.control_parts(str(path)) == ["xl/activeX/a.xml", "xl/activeX/c.xml"]


@pytest.mark.parametrize("fn", INVENTORIES, ids=lambda f: f.__name__)
def test_every_inventory_refuses_a_missing_or_foreign_file(tmp_path, fn):
    text = tmp_path / "notes.txt"
    text.write_text("plain text, long enough to hold an end record if it were one")
    tiny = tmp_path / "tiny.bin"
    tiny.write_bytes(b"PK")
    with pytest.raises(_belvo.BelvoError, match="belvo error: io error: "):
        fn(str(tmp_path / "missing.xlsx"))
    with pytest.raises(_belvo.BelvoError, match="format error: EOCD signature not found"):
        fn(str(text))
    with pytest.raises(_belvo.BelvoError, match="format error: ZIP file too small"):
        fn(str(tiny))
    with pytest.raises(TypeError, match="path"):
        fn(b"bytes")


# --- signatures ---------------------------------------------------------------------------

SIGNATURE = (
    '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo/><Object>'
    '<mdssi:SignatureTime xmlns:mdssi="http://schemas.openxmlformats.org/package/2006/digital-signature"><mdssi:Format>YYYY</mdssi:Format>'
    "<mdssi:Value>\n  2024-01-02T03:04:05Z \n</mdssi:Value></mdssi:SignatureTime></Object>"
    "<KeyInfo><X509Data><X509SubjectName>CN=R&amp;D, O=Example</X509SubjectName></X509Data>"
    "</KeyInfo></Signature>"
)


SIGNATURE_TWIN = (
    SIGNATURE.replace("\n  2024-01-02T03:04:05Z \n", " <![CDATA[2024-01-02]]>T03:04:05Z<!-- x -->")
    .replace("CN=R&amp;D, O=Example", "<![CDATA[CN=R&D]]>, O=<?pi?>Ex&#97;mple")
)


def test_signature_parts(tmp_path):
    path = write_zip(
        tmp_path / "signed.xlsx",
        [
            ("xl/workbook.xml", "<workbook/>"),
            ("_xmlsignatures/origin.sigs", ""),
            ("_xmlsignatures/sig1.xml", SIGNATURE),
            ("_xmlsignatures/sig2.xml", "<Signature><SignatureTime></SignatureTime></Signature>"),
            ("_xmlsignatures/sig3.xml", SIGNATURE),
            ("_xmlsignatures/_rels/origin.sigs.rels", "<Relationships/>"),
            ("_XmlSignatures/sig9.xml", SIGNATURE),
            ("_xmlsignatures/sig4.xml", SIGNATURE_TWIN),
        ],
    )
    damage_payload(path, "_xmlsignatures/sig3.xml")
    assert _belvo.is_signed_workbook(path) is True
    assert _belvo.signature_info(path) == [
        {"part_name": "_xmlsignatures/sig1.xml", "signed_at": "2024-01-02T03:04:05Z",
         "signer_hint": "CN=R&D, O=Example"},
        {"part_name": "_xmlsignatures/sig2.xml", "signed_at": None, "signer_hint": None},
        {"part_name": "_xmlsignatures/_rels/origin.sigs.rels", "signed_at": None, "signer_hint": None},
        # Texts written with CDATA sections, comments and references read as the plain ones.
        {"part_name": "_xmlsignatures/sig4.xml", "signed_at": "2024-01-02T03:04:05Z",
         "signer_hint": "CN=R&D, O=Example"},
    ]


@pytest.mark.parametrize(
    "entries, signed, listed",
    [
        ([("xl/workbook.xml", "<w/>")], False, []),
        ([("_xmlsignatures/", "")], True, ["_xmlsignatures/"]),
        ([("_XMLSIGNATURES/sig1.xml", SIGNATURE)], False, []),
    ],
)
def test_signed_or_not(tmp_path, entries, signed, listed):
    path = write_zip(tmp_path / "p.xlsx", entries)
    assert _belvo.is_signed_workbook(path) is signed
    assert [i["part_name"] for i in _belvo.signature_info(path)] == listed


# --- external links -----------------------------------------------------------------------

EXTERNAL = (
    '<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><externalBook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1"><sheetNames>'
    '<sheetName val="First"/><sheetName/><sheetName val="A&amp;B"/></sheetNames>'
    '<definedNames><definedName name="Rate" refersTo="=First!$A$1"/>'
    '<definedName name="Text" refersTo="">=First!B2</definedName><definedName name="Bare"/>'
    "</definedNames><sheetDataSet>"
    '<sheetData sheetId="0"><row r="1"><cell r="A1" t="n"><v>1.5</v></cell>'
    '<cell r="B1" t="str"><v>x&lt;y</v></cell></row></sheetData>'
    '<sheetData><row r="2"><cell r="A2"/></row></sheetData>'
    '<sheetData sheetId="+1"><row r="3"><cell r="A3" t="n"/></row></sheetData>'
    "</sheetDataSet></externalBook></externalLink>"
)
EXTERNAL_RELS = (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId2" Type="http://x/other" Target="no.xlsx"/>'
    '<Relationship Id="rId1" Type="http://x/relationships/externalLinkPath" '
    'Target="file:///C:/data/R&amp;D.xlsx" TargetMode="External"/></Relationships>'
)


def test_external_links(tmp_path):
    path = write_zip(
        tmp_path / "links.xlsx",
        [
            ("xl/externalLinks/externalLink12.xml", EXTERNAL),
            ("xl/externalLinks/_rels/externalLink12.xml.rels", EXTERNAL_RELS),
            ("xl/externalLinks/externalLink.xml", "<externalLink/>"),
            ("xl/externalLinks/7b.xml", "<externalLink/>"),
        ],
    )
    books = _belvo.external_links(path)
    assert [(b["index"], b["target"]) for b in books] == [
        (12, "file:///C:/data/R&D.xlsx"), (0, None), (7, None)]
    first = books[0]
    assert list(first) == ["index", "target", "sheet_names", "defined_names", "cached"]
    assert first["sheet_names"] == ["First", "A&B"]
    assert first["defined_names"] == [
        {"name": "Rate", "refers_to": "=First!$A$1"},
        {"name": "Text", "refers_to": "=First!B2"},
        {"name": "Bare", "refers_to": ""},
    ]
    assert first["cached"] == [
        {"sheet_id": 0, "cell": "A1", "value": "1.5", "kind": "n"},
        {"sheet_id": 0, "cell": "B1", "value": "x<y", "kind": "str"},
        {"sheet_id": 0, "cell": "A2", "value": "", "kind": None},
        {"sheet_id": 1, "cell": "A3", "value": "", "kind": "n"},  # "+1" as XML reads it
    ]
    assert _belvo.feature_parts(path)["external_links"] == [
        "xl/externalLinks/7b.xml",
        "xl/externalLinks/_rels/externalLink12.xml.rels",
        "xl/externalLinks/externalLink.xml",
        "xl/externalLinks/externalLink12.xml",
    ]


# Each value of EXTERNAL written otherwise as XML may write it.
EXTERNAL_TWIN = EXTERNAL
for plain, twin in [('val="A&amp;B"', 'val="A&#38;B"'),
                    (">=First!B2<", "><![CDATA[=First]]>!B<!-- x -->2<"),
                    ("<v>x&lt;y</v>", "<v><![CDATA[x<y]]></v>"),
                    ('sheetId="0"', "sheetId=' &#48;'"),
                    ('<cell r="A1" t="n">', '<cell r="A&#49;" t="&#110;">')]:
    assert EXTERNAL.count(plain) == 1, plain
    EXTERNAL_TWIN = EXTERNAL_TWIN.replace(plain, twin)


# The same written with end tags holding white space and with elements of an ignorable
# namespace, which hold nothing of the link's.
EXTERNAL_NAMES_TWIN = EXTERNAL
for plain, twin in [('<externalLink xmlns=', '<externalLink xmlns:x11="urn:x11" xmlns:mc='
                     '"http://schemas.openxmlformats.org/markup-compatibility/2006" '
                     'mc:Ignorable="x11" xmlns='),
                    (">=First!B2</definedName>", ">=First!B2</definedName\n>"),
                    ('<definedName name="Bare"/>', '<x11:definedName name="Ghost">=G</x11:definedName>'
                     '<definedName name="Bare"/>'),
                    ("<v>1.5</v></cell>", "<x11:v>9</x11:v><v>1.5</v ></cell\t>"),
                    ('<cell r="B1" t="str">', '<x11:cell r="Z9"><v>9</v></x11:cell><cell r="B1" t="str">')]:
    assert EXTERNAL.count(plain) == 1, plain
    EXTERNAL_NAMES_TWIN = EXTERNAL_NAMES_TWIN.replace(plain, twin)


@pytest.mark.parametrize("twin", [EXTERNAL_TWIN, EXTERNAL_NAMES_TWIN])
def test_external_link_values_read_as_their_plain_twin(tmp_path, twin):
    path = write_zip(tmp_path / "links.xlsx", [("xl/externalLinks/externalLink1.xml", EXTERNAL),
                                               ("xl/externalLinks/externalLink2.xml", twin)])
    plain, read = _belvo.external_links(path)
    assert {**read, "index": 1} == plain


def test_external_link_sheet_ids_carry_over(tmp_path):
    book = ('<externalBook><sheetDataSet><sheetData sheetId="3"><cell r="A1"><v>1</v></cell>'
            '</sheetData><sheetData><cell r="A2"><v>2</v></cell></sheetData></sheetDataSet></externalBook>')
    path = write_zip(tmp_path / "l.xlsx", [("xl/externalLinks/externalLink1.xml", book)])
    assert [c["sheet_id"] for c in _belvo.external_links(path)[0]["cached"]] == [3, 3]


def test_external_link_part_without_markup_fails(tmp_path):
    path = write_zip(tmp_path / "l.xlsx", [("xl/externalLinks/externalLink1.xml", "")])
    with pytest.raises(_belvo.BelvoError, match="format error: external link part is not XML"):
        _belvo.external_links(path)
    assert _belvo.feature_parts(path)["external_links"] == ["xl/externalLinks/externalLink1.xml"]


# --- slicers and timelines ----------------------------------------------------------------

SLICERS = (
    '<slicers xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><slicer name="Region" cache="Slicer_Region" caption="R&amp;D" '
    'columnCount="3"/><x14:slicer name="Pl&#97;in" cache="C2" columnCount=" +&#51;"/>'
    '<slicer name="N1" cache="C" columnCount=""/><slicer name="N2" cache="C" columnCount="-1"/>'
    '<slicer name="N3" cache="C" columnCount="4294967296"/><slicer name="N4" cache="C" '
    'columnCount="3.0"/></slicers>'
)
SLICER_CACHE = (
    '<slicerCacheDefinition xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" name="Slicer_Region" sourceName="Region"><pivotTables>'
    '<pivotTable tabId="1" name="Pivot&amp;1"/><pivotTable tabId="2"/></pivotTables>'
    "</slicerCacheDefinition>"
)
SHEET_RELS = (
    '<Relationships><Relationship Id="rId1" Type="http://x/drawing" Target="d.xml"/>'
    '<Relationship Id="rId2" Type="http://x/slicer" Target="../slicers/slicer1.xml"/>'
    '<Relationship Id="rId3" Type="http://x/slicer" Target="../slicers/slicer2.xml"/>'
    "</Relationships>"
)
SHEET_WITH_SLICERS = (
    '<worksheet><extLst><ext uri="u"><x14:slicerList><x14:slicer r:id="rId2"/>'
    '<x14:slicer r:id="rId&amp;3"/><x14:slicer/></x14:slicerList></ext></extLst></worksheet>'
)


def test_slicer_inventory(tmp_path):
    path = write_zip(
        tmp_path / "slicers.xlsx",
        [
            ("xl/slicers/", ""),
            ("xl/slicers/slicer1.xml", SLICERS),
            ("xl/slicers/_rels/slicer1.xml.rels", "<Relationships/>"),
            ("xl/timelines/timeline1.xml",
             '<timelines><timeline name="T" cache="NativeTimeline_Date"/></timelines>'),
            ("xl/slicerCaches/slicerCache1.xml", SLICER_CACHE),
            ("xl/slicerCaches/slicerCache2.xml", '<slicerCacheDefinition name="Empty"/>'),
            ("xl/timelineCaches/timelineCache1.xml", '<timelineCacheDefinition name="NativeTimeline_Date"/>'),
            ("xl/timelineCaches/timelineCache2.xml", "<timelineCacheDefinition/>"),
            ("xl/worksheets/sheet1.xml", SHEET_WITH_SLICERS),
            ("xl/worksheets/_rels/sheet1.xml.rels", SHEET_RELS),
            ("xl/worksheets/sheet2.xml", "<worksheet><slicer r:id='x'/></worksheet>"),
            ("xl/worksheets/_rels/sheet2.xml.rels", SHEET_RELS),
            ("xl/worksheets/sub/sheet3.xml", SHEET_WITH_SLICERS),
            ("xl/worksheets/_rels/sub/sheet3.xml.rels", SHEET_RELS),
        ],
    )
    inv = _belvo.slicer_inventory(path)
    assert list(inv) == ["slicers", "timelines", "slicer_caches", "timeline_cache_names",
                         "sheet_slicer_refs"]
    assert inv["slicers"][:2] == [
        {"name": "Region", "cache": "Slicer_Region", "caption": "R&D", "column_count": 3},
        {"name": "Plain", "cache": "C2", "caption": None, "column_count": 3},
    ]
    assert [s["column_count"] for s in inv["slicers"][2:]] == [None, None, None, None]
    assert inv["timelines"] == [{"name": "T", "cache": "NativeTimeline_Date", "caption": None}]
    assert inv["slicer_caches"] == [
        {"name": "Slicer_Region", "source_name": "Region", "pivot_tables": ["Pivot&1"]},
        {"name": "Empty", "source_name": None, "pivot_tables": []},
    ]
    assert inv["timeline_cache_names"] == ["NativeTimeline_Date"]
    assert inv["sheet_slicer_refs"] == ["rId2", "rId&3"]
    assert _belvo.feature_parts(path)["slicers"][:3] == [
        "xl/slicers/", "xl/slicers/slicer1.xml", "xl/slicers/_rels/slicer1.xml.rels"]


def test_sheets_are_not_read_without_slicer_parts(tmp_path):
    path = write_zip(
        tmp_path / "s.xlsx",
        [("xl/worksheets/sheet1.xml", SHEET_WITH_SLICERS),
         ("xl/worksheets/_rels/sheet1.xml.rels", SHEET_RELS)],
    )
    assert _belvo.slicer_inventory(path) == {
        "slicers": [], "timelines": [], "slicer_caches": [], "timeline_cache_names": [],
        "sheet_slicer_refs": []}


@pytest.mark.parametrize(
    "name, xml, message",
    [
        ("xl/slicers/slicer1.xml", '<slicers><slicer name="a" cache="c"/><slicer name="b"/></slicers>',
         "slicer missing cache attribute"),
        ("xl/slicers/slicer1.xml", '<slicers><slicer cache="c"/></slicers>', "slicer missing name attribute"),
        ("xl/timelines/t.xml", '<timelines><timeline cache="c"/></timelines>', "timeline missing name attribute"),
        ("xl/timelines/t.xml", '<timelines><timeline name="n"/></timelines>', "timeline missing cache attribute"),
        ("xl/slicerCaches/c.xml", "<other/>", "slicerCacheDefinition root element not found"),
        ("xl/slicerCaches/c.xml", "<slicerCacheDefinition/>", "slicerCacheDefinition missing name attribute"),
        ("xl/timelineCaches/c.xml", "<other/>", "timelineCacheDefinition root element not found"),
    ],
)
def test_damaged_slicer_parts_fail(tmp_path, name, xml, message):
    path = write_zip(tmp_path / "s.xlsx", [(name, xml)])
    with pytest.raises(_belvo.BelvoError, match="format error: " + re.escape(message)):
        _belvo.slicer_inventory(path)


# --- Power Query --------------------------------------------------------------------------

CONNECTIONS = (
    '<connections xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><connection id="1" name="Query - Sales" type="5" refreshedVersion="7">'
    '<dbPr connection="Provider=Microsoft.Mashup.OleDb.1;Data Source=$Workbook$" '
    'command="SELECT * FROM [Sales &amp; Costs]"/></connection>'
    '<connection id="2" name="Old" type="1"/>'
    '<connection name="Lower"><dbPr connection="provider=microsoft.mashup" command="c"/></connection>'
    '<connection id="a&amp;b"><dbPr connection="Microsoft.M&#97;shup" /></connection>'
    "</connections>"
)


def test_power_query_inventory(tmp_path):
    path = write_zip(
        tmp_path / "pq.xlsx",
        [
            ("customXml/itemProps1.xml", "<props/>"),
            ("xl/connections.xml", CONNECTIONS),
            ("customXml/item1.xml", "<root/>"),
            ("customXml/item2.xml", "<DataMashup xmlns='http://schemas.microsoft.com/DataMashup'>AAAA</DataMashup>"),
            ("customXml/item3.xml", "<later/>"),
            ("customXml/_rels/item1.xml.rels", "<Relationships/>"),
            ("xl/queryTables/queryTable1.xml", "<queryTable/>"),
            ("xl/model/item.data", "model"),
            ("Customxml/item9.xml", "<x/>"),
            ("XL/connections.xml", "<x/>"),
        ],
    )
    damage_payload(path, "customXml/item3.xml")  # never inflated: item2 already matched
    inv = _belvo.power_query_inventory(path)
    assert list(inv) == ["connections", "has_data_mashup", "custom_xml_parts",
                         "query_table_parts", "model_parts"]
    assert inv["connections"] == [
        {"id": "1", "name": "Query - Sales", "kind": "5",
         "command": "SELECT * FROM [Sales & Costs]", "is_power_query": True},
        {"id": "2", "name": "Old", "kind": "1", "command": None, "is_power_query": False},
        {"id": "", "name": "Lower", "kind": None, "command": "c", "is_power_query": False},
        {"id": "a&b", "name": "", "kind": None, "command": None, "is_power_query": True},
    ]
    assert inv["has_data_mashup"] is True
    assert inv["custom_xml_parts"] == ["customXml/itemProps1.xml", "customXml/item1.xml",
                                       "customXml/item2.xml", "customXml/item3.xml",
                                       "customXml/_rels/item1.xml.rels"]
    assert inv["query_table_parts"] == ["xl/queryTables/queryTable1.xml"]
    assert inv["model_parts"] == ["xl/model/item.data"]
    assert _belvo.feature_parts(path)["power_query"] == [
        "customXml/itemProps1.xml", "xl/connections.xml", "customXml/item1.xml",
        "customXml/item2.xml", "customXml/item3.xml", "customXml/_rels/item1.xml.rels",
        "xl/queryTables/queryTable1.xml", "xl/model/item.data"]


# CONNECTIONS written with end tags and start tags holding white space, and with elements of an
# ignorable namespace, which hold nothing of the inventory's.
CONNECTIONS_TWIN = CONNECTIONS
for plain, twin in [('<connections xmlns=', '<connections xmlns:x11="urn:x11" xmlns:mc='
                     '"http://schemas.openxmlformats.org/markup-compatibility/2006" '
                     'mc:Ignorable="x11" xmlns='),
                    ('command="SELECT * FROM [Sales &amp; Costs]"/></connection>',
                     'command="SELECT * FROM [Sales &amp; Costs]"/></connection\n>'),
                    ('<connection id="2" name="Old" type="1"/>',
                     '<connection\tid="2" name="Old" type="1"/><x11:connection id="9" name="Ghost"/>'),
                    ('<connection name="Lower"><dbPr', '<connection name="Lower"><x11:dbPr command="g"/><dbPr'),
                    ('command="c"/></connection>', 'command="c"/></connection >')]:
    assert CONNECTIONS.count(plain) == 1, plain
    CONNECTIONS_TWIN = CONNECTIONS_TWIN.replace(plain, twin)


def test_power_query_connections_read_as_their_plain_twin(tmp_path):
    plain = write_zip(tmp_path / "plain.xlsx", [("xl/connections.xml", CONNECTIONS)])
    twin = write_zip(tmp_path / "twin.xlsx", [("xl/connections.xml", CONNECTIONS_TWIN)])
    read = _belvo.power_query_inventory(twin)["connections"]
    assert read == _belvo.power_query_inventory(plain)["connections"]
    assert [c["name"] for c in read] == ["Query - Sales", "Old", "Lower", ""]


def test_power_query_values_holding_a_greater_than_sign_are_read_whole(tmp_path):
    # A '>' inside a quoted value is text: a query's command and the attributes after it.
    xml = ('<connections><connection id="7" description="a > b" name="Filtered" type="1">'
           '<dbPr command="SELECT * FROM t WHERE a > 1" '
           'connection="Provider=Microsoft.Mashup.OleDb.1"/></connection></connections>')
    path = write_zip(tmp_path / "pq.xlsx", [("xl/connections.xml", xml)])
    assert _belvo.power_query_inventory(path)["connections"] == [
        {"id": "7", "name": "Filtered", "kind": "1", "command": "SELECT * FROM t WHERE a > 1",
         "is_power_query": True},
    ]


@pytest.mark.parametrize("encoding", ["utf-16", "utf-16-be", "utf-8"])
def test_power_query_mashup_search_reads_an_item_as_its_text(tmp_path, encoding):
    # Excel stores the mashup item in UTF-16 with a byte-order mark; the connections part too
    # is read as its text.
    item = '\ufeff<?xml version="1.0" encoding="utf-16"?><DataMashup xmlns="http://schemas.microsoft.com/DataMashup">AAA</DataMashup>'
    connections = ('<connections><connection id="1" name="Q" type="5"><dbPr '
                   'connection="Provider=Microsoft.Mashup.OleDb.1" command="SELECT"/></connection>'
                   '</connections>')
    path = write_zip(tmp_path / "pq.xlsx", [("customXml/item1.xml", item.encode(encoding)),
                                            ("xl/connections.xml", ("\ufeff" + connections).encode(encoding))])
    inventory = _belvo.power_query_inventory(path)
    assert inventory["has_data_mashup"] is True
    assert [(c["name"], c["is_power_query"]) for c in inventory["connections"]] == [("Q", True)]


def test_power_query_a_damaged_first_item_fails(tmp_path):
    path = write_zip(tmp_path / "pq.xlsx", [("customXml/item1.xml", "<a/>" * 20),
                                            ("customXml/item2.xml", "<DataMashup/>")])
    damage_payload(path, "customXml/item1.xml")
    with pytest.raises(_belvo.BelvoError, match="inflate error"):
        _belvo.power_query_inventory(path)


def eocd(count, size, offset, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, len(comment)) + comment


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda ok: eocd(0, 0, 0), None),
        (lambda ok: eocd(0, 0, 0, b"c" * 65535), None),
        (lambda ok: eocd(0, 0, 0) + b"x" * 65536, "EOCD signature not found"),
        (lambda ok: ok(["xl/worksheets/sheet1.xml"]), None),
        (lambda ok: ok(["xl/connections.xml"]), "Invalid local header"),
        (lambda ok: ok(["customXml/item1.xml"]), "Invalid local header"),
        # The records the directory's size holds are read, as on every road.
        (lambda ok: ok([], extra_count=1), None),
    ],
    ids=["empty", "longest comment", "record too far back", "damaged unlisted header",
         "damaged connections header", "damaged item header", "count beyond the records"],
)
def test_power_query_entry_scan_structure(tmp_path, build, message):
    def ok(damaged, extra_count=0):
        path = tmp_path / "base.xlsx"
        write_zip(path, [("xl/worksheets/sheet1.xml", "<worksheet/>"),
                         ("xl/connections.xml", "<connections/>"),
                         ("customXml/item1.xml", "<x/>")])
        for name in damaged:
            damage_local_header(path, name)
        data = bytearray(path.read_bytes())
        if extra_count:
            at = data.rindex(b"PK\x05\x06")
            count = struct.unpack_from("<H", data, at + 10)[0] + extra_count
            struct.pack_into("<HH", data, at + 8, count, count)
        return bytes(data)

    path = tmp_path / "case.xlsx"
    path.write_bytes(build(ok))
    if message is None:
        _belvo.power_query_inventory(str(path))
    else:
        with pytest.raises(_belvo.BelvoError, match="format error: " + message):
            _belvo.power_query_inventory(str(path))


def test_power_query_item_declaring_more_than_its_payload_can_hold_is_refused(tmp_path):
    path = tmp_path / "pq.xlsx"
    write_zip(path, [("customXml/item1.xml", "<DataMashup/>")])
    data = bytearray(path.read_bytes())
    central = data.index(b"PK\x01\x02")
    # The declared uncompressed size, in both headers: a reading the local header alone states
    # otherwise would be the one the data bears out.
    struct.pack_into("<I", data, central + 24, 0xFFFFFFF0)
    struct.pack_into("<I", data, 22, 0xFFFFFFF0)
    path.write_bytes(bytes(data))
    with pytest.raises(_belvo.BelvoError,
                       match="inflate error: entry customXml/item1.xml declares 4294967280"):
        _belvo.power_query_inventory(str(path))
    assert _belvo.feature_parts(str(path))["power_query"] == ["customXml/item1.xml"]
