#!/usr/bin/env python3
"""Turns the wrapper tables under wrappers/ into the generated sources.

    gen.py --check            read and check every table, report the counts
    gen.py --out DIR          check every table, then write the generated
                              files into DIR
    gen.py --tables           check every table, then print the table stems
                              (the build's generated file names)

Each run reads and checks every table before anything is written: a table
that does not hold is reported as "wrappers/<group>/<file>.tbl:<line>: what",
and the run ends with status 1 having written nothing. --out makes every
file in memory before it writes one; it rewrites only the files whose text
changed (the others keep their time, so the build rebuilds nothing from
them), each through a file beside it that takes its place, and removes the
files of a table that is no longer there.

Generated (never committed):
    DIR/include/npp_functions.h   our declarations of the NPP functions
    DIR/exports/<table>.cpp       the JNI exports, each with its Param array
                                  and its NPP call, over the call of its kind
                                  sequence (core/driver.h)
    DIR/stub/<table>.cpp          the NPP stand-in's definitions
    DIR/java/pelora/tavic/Rararu.java
                                  the natives, each with its doc comment: the
                                  family's title, its shape's description and
                                  what is done with each parameter by its kind
    DIR/catalog.txt               one line per wrapper, read by the tests and the
                                  benchmark: its parameters, export, JNI signature
                                  and trace format
    DIR/exports.txt               the exported symbol names
    DIR/crosscheck/calls.cpp      every export with its parameters and a caller
                                  of its JNI function type, for the driver that
                                  runs on Linux and on Windows

The generator runs in three stages: read (every table, line by line, into
shapes and members blocks), model (each member resolved into a Wrapper whose
Params carry everything the output needs, checked against the core's limits)
and emit (text from the model; nothing there depends on the tables holding).
"""
import os
import re
import sys
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DRIVER_H = os.path.join(ROOT, "core", "driver.h")

# --- element types -----------------------------------------------------------


@dataclass(frozen=True)
class ElementType:
    """A C type whose values the library copies: a scalar or a complex."""
    name: str          # NPP's name, 'Npp8u'
    java: str          # the Java element type: 'byte' ... 'double', or the complex class
    element: str       # the core's Element
    bytes: int         # the bytes of one native element
    integer: bool = False
    member: str = ""   # a complex: its member of the core's Native


def _scalar(name, java, element, size, integer):
    return ElementType(name, java, element, size, integer)


ELEMENT_TYPES = {t.name: t for t in [
    _scalar("Npp8u", "byte", "Byte", 1, True), _scalar("Npp8s", "byte", "Byte", 1, True),
    _scalar("Npp16u", "short", "Short", 2, True), _scalar("Npp16s", "short", "Short", 2, True),
    _scalar("Npp32u", "int", "Int", 4, True), _scalar("Npp32s", "int", "Int", 4, True),
    _scalar("int", "int", "Int", 4, True),
    _scalar("Npp64u", "long", "Long", 8, True), _scalar("Npp64s", "long", "Long", 8, True),
    _scalar("Npp32f", "float", "Float", 4, False), _scalar("Npp64f", "double", "Double", 8, False),
    _scalar("float", "float", "Float", 4, False), _scalar("double", "double", "Double", 8, False),
    ElementType("Npp16sc", "Npp16sc", "Complex16s", 4, member="c16s"),
    ElementType("Npp32sc", "Npp32sc", "Complex32s", 8, member="c32s"),
    ElementType("Npp32fc", "Npp32fc", "Complex32f", 8, member="c32f"),
]}
SCALARS = tuple(n for n, t in ELEMENT_TYPES.items() if not t.member)
COMPLEXES = tuple(n for n, t in ELEMENT_TYPES.items() if t.member)
INTEGERS = tuple(n for n, t in ELEMENT_TYPES.items() if t.integer)
JNI_ARRAY = {"byte": "jbyteArray", "short": "jshortArray", "int": "jintArray",
             "long": "jlongArray", "float": "jfloatArray", "double": "jdoubleArray"}
# What a byte's or short's bits mean where NPP's type is unsigned.
BITS_EXAMPLES = {"Npp8u": " (-1 is 255)", "Npp16u": " (-1 is 65535)"}
# The bytes of one entry of an array of pointers.
ADDRESS_BYTES = 8


class TableError(Exception):
    pass


def base_type(ctype):
    """The element type of a C type: 'const Npp8u*' -> 'Npp8u'."""
    t = ctype.replace("const", " ").replace("*", " ").split()
    if len(t) != 1:
        raise TableError(f"cannot read the element type of '{ctype}'")
    return t[0]


# --- parameter kinds ---------------------------------------------------------

NULL_DOC = "Null throws {{@link NullPointerException}} \"Parameter '{name}' is null for {function}\"."
SHORT_DOC = "{@link ArrayIndexOutOfBoundsException} \"Array parameter has insufficient size\""

# The exceptions a call may throw, each named where a parameter's kind says so.
THROWS_DOCS = {
    "NullPointerException": "for a null argument or element, as its parameter says",
    "ArrayIndexOutOfBoundsException": "for an array shorter than its parameter says",
    "IllegalArgumentException": "for host memory a pointer object cannot stand for (<a href=\"#pointers\">pointer "
                                "parameters</a>)",
    "OutOfMemoryError": "where the JVM refuses a reference or the hold of a Java array, or native memory runs out",
}
NULL = "NullPointerException"
SHORT = "ArrayIndexOutOfBoundsException"
OBJECT_THROWS = (NULL,)
ARRAY_THROWS = (NULL, SHORT)
POINTER_THROWS = (NULL, "IllegalArgumentException", "OutOfMemoryError")


@dataclass(frozen=True)
class ParamKind:
    """Everything about one kind of parameter, by the word a table gives it.

    Templates are str.format texts over the fields of Param.fields(): name,
    ctype, i (the parameter's index), jvalue, member, rows, cols."""
    word: str
    core: str                # the core's Kind (core/driver.h, where each has its caster)
    jni: str                 # JNI type; '' for the JNI array of its element type
    java: str                # Java type; '{elem}' stands for the Java element type
    trace: str               # the printf conversion of the trace line
    doc: str                 # the Javadoc description, over java_param_doc's fields
    stub: str                # how the stand-in records it
    argument: str            # NPP's argument, from the Java (a) or converted (n) ones
    ctype: str = ""          # default C type ('' where the table names it)
    counts: int = 0          # how many [N] the kind takes
    null_tested: bool = False
    throws: tuple = ()
    elements: tuple = ()     # the element types its C type may have ((): any)
    element_rule: str = ""   # what is said of another element type, over {ctype}
    has_element: bool = True  # the C type names an element type (not a pointer's or an enum's)
    pointer: bool = False    # the C type is a pointer
    copies: bool = False     # the core copies values of its element type
    storage: str = ""        # native storage: 'elements' (counts of its element type),
    #                          'addresses' (counts of entries), 'word' (one 8-byte word)
    jvalue: str = "l"        # the member of jvalue that carries it
    declarator: str = "{ctype} {name}"
    doc_entries: str = ""    # the doc of a pointer NPP reads as an array of pointers

    @property
    def crosscheck(self):
        """The cross-check's TableKind (tests/crosscheck/calls.h)."""
        return self.word.capitalize()


def _by_value(word, jni, java, trace, jvalue, doc, ctype="", **more):
    """A scalar passed in a jvalue, unchanged."""
    return ParamKind(word, "Scalar", jni, java, trace, doc, 'call.value("{name}", {name});',
                     "static_cast<{ctype}>(a[{i}].{jvalue})", ctype=ctype, jvalue=jvalue, **more)


PARAM_KINDS = {k.word: k for k in [
    ParamKind(
        "pointer", "Pointer", "jobject", "NativePointerObject", "%p",
        "NPP's {{@code {decl}}}: the address any pointer object stands for "
        "(<a href=\"#pointers\">pointer parameters</a>): a device pointer such as a "
        "{{@link TypedPointer}}, {{@code Pointer.to}} a direct or array-backed buffer or a Java "
        "array, or {{@code Pointer.to(NativePointerObject...)}}.{uses} {null}",
        'call.address("{name}", {name});', "static_cast<{ctype}>(n[{i}].p)",
        null_tested=True, throws=POINTER_THROWS, has_element=False, pointer=True,
        doc_entries="NPP's {{@code {decl}}}: an array of addresses, usually "
                    "{{@code Pointer.to(NativePointerObject...)}}, whose native array of the elements' "
                    "addresses NPP gets and whose elements receive their entries back after the call "
                    "(<a href=\"#pointers\">pointer parameters</a>); any other pointer object passes "
                    "the address it stands for.{uses} {null}"),
    _by_value("step", "jint", "int", "%d", "i",
              "NPP's {{@code {decl}}}: a row step in bytes, passed unchanged and never validated.",
              ctype="int", elements=INTEGERS, element_rule="a step is an integer type"),
    _by_value("int", "jint", "int", "%d", "i",
              "NPP's {{@code {decl}}}: the {{@code int}} passed unchanged{as}, never validated.",
              ctype="int", elements=INTEGERS, element_rule="an int is passed as an integer type"),
    ParamKind(
        "enum", "Scalar", "jint", "int", "%d",
        "NPP's {{@code {decl}}}: the {{@code int}} passed as NPP's {{@code {ctype}}} value, with "
        "no range check.",
        'call.value("{name}", static_cast<int>({name}));', "static_cast<{ctype}>(a[{i}].{jvalue})",
        jvalue="i", has_element=False),
    _by_value("byte", "jbyte", "byte", "%c", "b",
              "NPP's {{@code {decl}}}: the {{@code byte}}'s 8 bits as {{@code {ctype}}}{example}.",
              elements=("Npp8u", "Npp8s"), element_rule="a byte constant is Npp8u or Npp8s"),
    _by_value("short", "jshort", "short", "%d", "s",
              "NPP's {{@code {decl}}}: the {{@code short}}'s 16 bits as {{@code {ctype}}}{example}.",
              elements=("Npp16u", "Npp16s"), element_rule="a short constant is Npp16u or Npp16s"),
    _by_value("float", "jfloat", "float", "%f", "f",
              "NPP's {{@code {decl}}}: passed unchanged as {{@code {ctype}}}.",
              ctype="Npp32f", elements=("Npp32f", "float"), element_rule="a float is Npp32f or float"),
    _by_value("double", "jdouble", "double", "%lf", "d",
              "NPP's {{@code {decl}}}: passed unchanged as {{@code {ctype}}}.",
              ctype="Npp64f", elements=("Npp64f", "double"), element_rule="a double is Npp64f or double"),
    ParamKind(
        "size", "Size", "jobject", "NppiSize", "%p",
        "NPP's {{@code {decl}}}, by value: {{@code width}} and {{@code height}} are read before "
        "the call and passed as they are (not validated), never written back. {null}",
        'call.value("{name}", {name});', "n[{i}].size",
        ctype="NppiSize", null_tested=True, throws=OBJECT_THROWS,
        elements=("NppiSize",), element_rule="a size is NppiSize"),
    ParamKind(
        "point", "Point", "jobject", "NppiPoint", "%p",
        "NPP's {{@code {decl}}}, by value: {{@code x}} and {{@code y}} are read before the "
        "call and passed as they are, never written back. {null}",
        'call.value("{name}", {name});', "n[{i}].point",
        ctype="NppiPoint", null_tested=True, throws=OBJECT_THROWS,
        elements=("NppiPoint",), element_rule="a point is NppiPoint"),
    ParamKind(
        "rect", "Rect", "jobject", "NppiRect", "%p",
        "NPP's {{@code {decl}}}, by value: {{@code x}}, {{@code y}}, {{@code width}} and "
        "{{@code height}} are read before the call and passed as they are (not validated), "
        "never written back. {null}",
        'call.value("{name}", {name});', "n[{i}].rect",
        ctype="NppiRect", null_tested=True, throws=OBJECT_THROWS,
        elements=("NppiRect",), element_rule="a rect is NppiRect"),
    ParamKind(
        "complex", "Complex", "jobject", "{elem}", "%p",
        "NPP's {{@code {decl}}}, by value: {{@code re}} and {{@code im}} are read before the "
        "call and set back to the values read after it. {null}",
        'call.value("{name}", {name});', "n[{i}].{member}",
        null_tested=True, throws=OBJECT_THROWS, elements=COMPLEXES, copies=True,
        element_rule="'{ctype}' is not a complex type"),
    ParamKind(
        "values", "Values", "", "{elem}[]", "%p",
        "NPP's {{@code {decl}}}, as {a_java} of at least {n} elements: the first {n} "
        "are copied into a native array whose address NPP gets, and copied back into the "
        "Java array after the call (also where NPP only reads them); a shorter array "
        "throws {short}. {null}",
        'call.values("{name}", {name}, {cols});', "static_cast<{ctype}>(n[{i}].p)",
        counts=1, null_tested=True, throws=ARRAY_THROWS, elements=SCALARS,
        copies=True, element_rule="'{ctype}' has no Java array type", pointer=True, storage="elements"),
    ParamKind(
        "complexes", "Complexes", "jobjectArray", "{elem}[]", "%p",
        "NPP's {{@code {decl}}}, as {a_java} of at least {n} elements: "
        "{{@code re}} and {{@code im}} of the first {n} are read into a native array of "
        "{{@code {base}}} whose address NPP gets, and set back into the objects after the "
        "call; a shorter array throws {short}, a null element {{@link NullPointerException}} "
        "\"Input array contains 'null' elements\". {null}",
        'call.values("{name}", {name}, {cols});', "static_cast<{ctype}>(n[{i}].p)",
        counts=1, null_tested=True, throws=ARRAY_THROWS, elements=COMPLEXES,
        copies=True, element_rule="'{ctype}' is not a complex type", pointer=True, storage="elements"),
    ParamKind(
        "pointers", "Pointers", "jobjectArray", "NativePointerObject[]", "%p",
        "NPP's {{@code {decl}}}, as a {{@code NativePointerObject[]}} of at least {n} "
        "elements that carry their addresses, such as device pointers: each element's "
        "{{@code nativePointer}}, plus the byte offset of a {{@link Pointer}}, fills a native "
        "array of {n} addresses whose address NPP gets (an element's buffer or array of "
        "pointers is not looked at); nothing is written back. A shorter array throws "
        "{short}, a null element {{@link NullPointerException}} \"Input array contains "
        "'null' elements\". {null}",
        'call.addresses("{name}", {name}, {cols});', "static_cast<{ctype}>(n[{i}].p)",
        counts=1, null_tested=True, throws=ARRAY_THROWS, pointer=True, storage="addresses"),
    ParamKind(
        "matrix", "Matrix", "jobjectArray", "{elem}[][]", "%p",
        "NPP's {{@code {decl}}}, as {a_java} of at least {rows} rows of at least "
        "{cols} elements: copied row by row into a native {rows} x {cols} matrix whose "
        "address NPP gets, and copied back into the rows after the call; fewer rows or a "
        "shorter row throws {short}, a null row {{@link NullPointerException}} \"Array "
        "contains 'null' elements\". {null}",
        'call.matrix("{name}", &{name}[0][0], {rows}, {cols});',
        "static_cast<{ctype} (*)[{cols}]>(n[{i}].p)",
        counts=2, null_tested=True, throws=ARRAY_THROWS, elements=("Npp64f", "Npp32f", "double", "float"),
        copies=True, element_rule="a matrix holds double or float", storage="elements",
        declarator="{ctype} {name}[{rows}][{cols}]"),
    ParamKind(
        "result", "Result", "", "{elem}[]", "%p",
        "NPP's {{@code {decl}}}, as {a_java}: NPP gets the address of a native "
        "{{@code {base}}} set to 0, whose value is stored into element 0 after the call (the "
        "other elements are left alone); an empty array throws {short} after NPP ran{after}. "
        "{null}",
        'call.result("{name}", {name});', "static_cast<{ctype}>(n[{i}].p)",
        null_tested=True, throws=ARRAY_THROWS, elements=SCALARS,
        copies=True, element_rule="'{ctype}' has no Java array type", pointer=True, storage="word"),
]}


# --- result kinds ------------------------------------------------------------


@dataclass(frozen=True)
class ResultKind:
    """What an NPP function answers, and so its export and its Java method."""
    word: str
    ctype: str          # NPP's C return type; '' where the shape line names it
    java: str           # the Java method's return type
    jni: str            # the export's return type
    crosscheck: str     # the cross-platform driver's Result
    call: str           # the NPP call's body, over {name} and {args}
    runner: str         # the export's call of the core, over {name} and {kinds}
    stub_quiet: tuple   # the stand-in's lines in its quiet mode
    stub_answer: str    # the stand-in's last line
    doc: str            # the @return text ('' for none)
    after: str = ""     # what failing after NPP ran does beyond the method's answer


RESULT_KINDS = {r.word: r for r in [
    ResultKind(
        "status", "NppStatus", "int", "jint", "Status",
        "return static_cast<std::int64_t>(::{name}({args}));",
        "return call<StatusResult{kinds}>(env, StatusResult{{}}, W_{name}, &C_{name}, a);",
        ("    if (rararu_stub::quiet()) return rararu_stub::quietStatus();",),
        "    return call.status();",
        "NPP's {@code NppStatus}, unchanged (0 is success, negative values are errors, "
        "positive ones warnings); where a step of the library fails, the native method "
        "answers {@link #BRIDGE_INTERNAL_ERROR} with a Java exception pending, which the call "
        "throws"),
    ResultKind(
        "typedpointer", "", "TypedPointer", "jobject", "TypedPointer",
        "return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(::{name}({args})));",
        "return call<TypedPointerResult{kinds}>(env, TypedPointerResult{{&::nppiFree}}, W_{name}, &C_{name}, a);",
        ("    if (rararu_stub::quiet()) {{",
         "        std::size_t pitch = 0;",
         "        return static_cast<{rtype}>(rararu_stub::allocateImage({width}, {height}, "
         "sizeof({pixel}) * {channels}, {pitch}, &pitch));",
         "    }}"),
        "    return static_cast<{rtype}>(call.allocate({width}, {height}, "
        "sizeof({pixel}) * {channels}, {pitch}));",
        "a new {@link TypedPointer} holding the device address NPP answered, byte "
        "offset 0 ({@code getNativePointer()} is 0 where NPP could not allocate); where "
        "a step of the library fails, null with a Java exception pending, which the "
        "call throws",
        after=" (the image NPP allocated is then freed again)"),
    ResultKind(
        "none", "void", "void", "void", "None",
        "::{name}({args});\n    return 0;",
        "call<NoResult{kinds}>(env, NoResult{{}}, W_{name}, &C_{name}, a);",
        ("    if (rararu_stub::quiet()) {{", "        rararu_stub::releaseImage({released});",
         "        return;", "    }}"),
        "    call.release({released});",
        ""),
]}


# --- the core's limits ---------------------------------------------------------

def core_limits():
    """maxParameters and maxArrayBytes as core/driver.h defines them, having
    found there the Kind of every parameter kind."""
    try:
        with open(DRIVER_H) as f:
            text = f.read()
    except OSError as e:
        raise TableError(f"core/driver.h: {e.strerror}") from None
    m = re.search(r"enum class Kind\b[^{]*\{([^}]*)\}", text)
    core_kinds = set(re.findall(r"^\s*(\w+)\s*[,=]", re.sub(r"//.*", "", m.group(1)), re.M)) if m else set()
    for kind in PARAM_KINDS.values():
        if kind.core not in core_kinds:
            raise TableError(f"core/driver.h: no Kind::{kind.core} for the kind '{kind.word}'")
    limits = {}
    for name in ("maxParameters", "maxArrayBytes"):
        m = re.search(r"\bconstexpr\s+[\w:]+\s+" + name + r"\s*=\s*(\d+)\s*;", text)
        if not m:
            raise TableError(f"core/driver.h: no 'constexpr ... {name} = <number>;'")
        limits[name] = int(m.group(1))
    return limits["maxParameters"], limits["maxArrayBytes"]


# --- stage 1: reading the tables -------------------------------------------------


@dataclass
class Row:
    """A parameter line of a shape, its C type and counts as written."""
    line: int
    name: str
    kind: ParamKind
    ctype: str
    counts: list
    uses: str = None


@dataclass
class Shape:
    line: int
    name: str
    result: ResultKind
    result_ctype: str    # as written (may use the members' variables)
    about: str           # its description, for its members' doc comments
    rows: list = field(default_factory=list)
    broken: bool = False  # a row did not hold: its members are not resolved


@dataclass
class Family:
    table: str           # the table, relative to wrappers/: 'memory/copy.tbl'
    title: str           # its family line ('' before any)


@dataclass
class Members:
    line: int
    shape: Shape
    variables: dict
    family: Family
    names: list = field(default_factory=list)   # (line, NPP name)


@dataclass
class Table:
    path: str            # 'memory/copy.tbl'
    shapes: dict = field(default_factory=dict)
    blocks: list = field(default_factory=list)


class Problems:
    """The problems found, each at its table and line; one problem of many
    members at one line is said once, naming them."""

    def __init__(self):
        self.found = {}   # (table, line, text) -> the members it is found for

    def add(self, table, line, text, member=None):
        members = self.found.setdefault((table, line, text), [])
        if member:
            members.append(member)

    def __bool__(self):
        return bool(self.found)

    def messages(self):
        out = []
        for (table, line, text), members in sorted(self.found.items(), key=lambda e: e[0][:2]):
            who = ""
            if members:
                who = ", ".join(members[:2])
                if len(members) > 2:
                    who += f" and {len(members) - 2} more"
                who += ": "
            out.append(f"wrappers/{table}:{line}: {who}{text}")
        return out


SHAPE_LINE = re.compile(r"shape\s+(\w+)(?:\s*->\s*(\w+)(?:\s+(.+))?)?")
PARAM_LINE = re.compile(r"\s+(\w+)\s+(\w+)((?:\[\w+\])*)(?:\s+(.+))?")
USES = re.compile(r"(.*?)\s*\buses\s+(\w+)")
VARIABLE = re.compile(r"[A-Z][A-Z0-9]*")
NPP_NAME = re.compile(r"nppi\w+")


SKIPPED = object()   # the block of a heading that did not hold


class TableReader:
    """Reads one table line by line; each line's problem is reported and
    the reading goes on with the next line."""

    def __init__(self, path, problems):
        self.table = Table(path)
        self.problems = problems
        self.family = Family(path, "")
        self.block = None      # the Shape or Members the indented lines belong to
        # The comment lines right above a shape line describe the shape; a
        # shape without such lines shares the description of the shape before it.
        self.comment = []
        self.about = ""
        self.broken = set()    # the shapes whose line did not hold

    def read(self, lines):
        for number, raw in enumerate(lines, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                text = raw.strip()
                if text.startswith("#"):
                    self.comment.append(text[1:].strip())
                else:
                    self.comment = []
                continue
            try:
                if line[0].isspace():
                    if self.block is not SKIPPED:
                        self.indented(number, line)
                else:
                    self.block = None
                    self.heading(number, line)
            except TableError as e:
                self.problems.add(self.table.path, number, str(e))
                if not line[0].isspace():
                    self.block = SKIPPED  # its indented lines are not read
                elif isinstance(self.block, Shape):
                    self.block.broken = True
            self.comment = []
        return self.table

    def heading(self, number, line):
        words = line.split()
        if words[0] == "family":
            self.family = Family(self.table.path, line.strip()[len("family"):].strip())
        elif words[0] == "shape":
            self.shape(number, line.strip())
        elif words[0] == "members":
            self.members(number, words)
        else:
            raise TableError(f"unknown line '{words[0]}'")

    def shape(self, number, line):
        m = SHAPE_LINE.fullmatch(line)
        if not m:
            raise TableError("a shape line reads 'shape Name [-> result [C type]]'")
        name, word, rtype = m.group(1), m.group(2) or "status", m.group(3)
        self.broken.add(name)  # until it holds: its members are not read
        if name in self.table.shapes:
            raise TableError(f"shape {name} defined twice (first at line {self.table.shapes[name].line})")
        result = RESULT_KINDS.get(word)
        if result is None:
            raise TableError(f"unknown result kind '{word}' (known: {', '.join(RESULT_KINDS)})")
        if rtype and result.ctype == "void":
            raise TableError(f"a {word} shape answers nothing: it names no C return type")
        rtype = rtype or result.ctype
        if not rtype:
            raise TableError(f"a {word} shape names its C return type")
        if self.comment:
            self.about = " ".join(self.comment)
        shape = Shape(number, name, result, rtype.strip(), self.about)
        self.broken.discard(name)
        self.table.shapes[name] = shape
        self.block = shape

    def members(self, number, words):
        if len(words) >= 2 and words[1] in self.broken:
            self.block = SKIPPED
            return
        if len(words) < 2 or words[1] not in self.table.shapes:
            raise TableError("members of an unknown shape")
        variables = {}
        for w in words[2:]:
            k, _, v = w.partition("=")
            if not VARIABLE.fullmatch(k) or not v:
                raise TableError(f"bad variable binding '{w}'")
            variables[k] = v
        block = Members(number, self.table.shapes[words[1]], variables, self.family)
        self.table.blocks.append(block)
        self.block = block

    def indented(self, number, line):
        if self.block is None:
            raise TableError("indented line outside a shape or members block")
        if isinstance(self.block, Shape):
            self.row(number, line)
        else:
            for name in line.split():
                if not NPP_NAME.fullmatch(name):
                    raise TableError(f"'{name}' is not an NPP image function name")
                self.block.names.append((number, name))

    def row(self, number, line):
        m = PARAM_LINE.fullmatch(line)
        if not m:
            raise TableError("a parameter line reads 'name kind [C type]'")
        name, word, counts, ctype = m.groups()
        uses = None
        if ctype:
            u = USES.fullmatch(ctype)
            if u:
                if word != "pointer":
                    raise TableError("only a pointer has 'uses'")
                ctype, uses = u.group(1) or None, u.group(2)
        kind = PARAM_KINDS.get(word)
        if kind is None:
            raise TableError(f"unknown kind '{word}' (known: {', '.join(PARAM_KINDS)})")
        counts = re.findall(r"\[(\w+)\]", counts or "")
        if len(counts) != kind.counts:
            raise TableError(f"kind '{word}' takes {kind.counts} count(s)")
        ctype = ctype or kind.ctype
        if not ctype:
            raise TableError(f"kind '{word}' needs its C type")
        shape = self.block
        if any(r.name == name for r in shape.rows):
            raise TableError(f"parameter {name} twice in one shape")
        if shape.rows and shape.rows[-1].kind.word == "result" and word != "result":
            raise TableError(f"{name} after a result parameter: result parameters stand last")
        shape.rows.append(Row(number, name, kind, ctype.strip(), counts, uses))


def read_tables():
    """Every table under wrappers/, in path order, and the problems found."""
    problems = Problems()
    tables = []
    base = os.path.join(ROOT, "wrappers")
    for dirpath, _, files in sorted(os.walk(base)):
        for f in sorted(files):
            if f.endswith(".tbl"):
                path = os.path.join(dirpath, f)
                with open(path) as src:
                    lines = src.readlines()
                tables.append(TableReader(os.path.relpath(path, base), problems).read(lines))
    return tables, problems


# --- stage 2: the model ----------------------------------------------------------


@dataclass
class Param:
    """One parameter of one wrapper, with its variables bound."""
    name: str
    kind: ParamKind
    ctype: str
    counts: list                 # ints: [n] or [rows, cols]
    element: ElementType = None  # the element type, where the kind has one that copies
    base: str = ""               # the element type's name as written ('' for pointers and enums)
    # pointer: how many pointed-to elements NPP reads or writes (a number or
    # the name of an int parameter), or None where NPP fixes no extent
    uses: str = None
    uses_index: int = -1         # the int parameter that says it
    uses_bytes: int = 0          # the bytes of one element (an entry: 8) NPP uses
    uses_element: str = ""       # the pointed-to type without its const
    entries: bool = False        # a pointer to pointers
    java: str = ""
    jni: str = ""

    @property
    def null_tested(self):
        return self.kind.null_tested

    @property
    def trace(self):
        return self.kind.trace

    @property
    def rows(self):
        return self.counts[0] if len(self.counts) == 2 else 0

    @property
    def cols(self):
        return self.counts[-1] if self.counts else 0

    def fields(self, i=0):
        return {"name": self.name, "ctype": self.ctype, "i": i, "jvalue": self.kind.jvalue,
                "member": self.element.member if self.element else "",
                "rows": self.rows, "cols": self.cols}

    def declarator(self):
        """The parameter as NPP declares it, with its name."""
        return self.kind.declarator.format(**self.fields())

    def catalog(self):
        counts = "".join(f"[{n}]" for n in self.counts)
        uses = f":{self.uses}" if self.uses is not None else ""
        return f"{self.name}:{self.kind.word}{counts}:{self.ctype}:{self.java}{uses}"

    def element_ctype(self):
        """The pointed-to type of a pointer: 'const T* const*' -> 'const T* const'."""
        return self.ctype.strip()[:-1].strip()

    def array_bytes(self):
        """The bytes of native storage the call takes for it."""
        if self.kind.storage == "elements":
            n = self.element.bytes
        elif self.kind.storage == "addresses":
            n = ADDRESS_BYTES
        elif self.kind.storage == "word":
            return 8
        else:
            return 0
        for c in self.counts:
            n *= c
        return n


@dataclass
class Wrapper:
    name: str
    family: Family
    shape: Shape
    result_ctype: str    # C return type of the NPP function
    params: list
    channels: str = ""   # an allocation: the channels of a pixel (CH)
    pixel: str = ""      # an allocation: the element type of a pixel

    @property
    def table(self):
        return self.family.table

    @property
    def result(self):
        return self.shape.result

    @property
    def about(self):
        return self.shape.about

    @property
    def method(self):
        return self.name + "Native"

    @property
    def export(self):
        return "Java_pelora_tavic_Rararu_" + self.method.replace("_", "_1")

    def trace_format(self):
        inner = ", ".join(f"{p.name}={p.trace}" for p in self.params)
        return f"Executing {self.name}({inner})\\n"

    def stub_fields(self):
        """What the stand-in of an allocation or a release refers to."""
        ints = [p.name for p in self.params if p.kind.word == "int"]
        results = [p.name for p in self.params if p.kind.word == "result"]
        pointers = [p.name for p in self.params if p.kind.word == "pointer"]
        return {"rtype": self.result_ctype, "channels": self.channels,
                "pixel": self.pixel,
                "width": ints[0] if ints else "", "height": ints[1] if len(ints) > 1 else "",
                "pitch": results[0] if results else "", "released": pointers[0] if pointers else ""}


def substitute(text, variables):
    return re.sub(r"\b[A-Z][A-Z0-9]*\b",
                  lambda m: variables.get(m.group(0), m.group(0)), text)


def make_param(row, variables, rows):
    """The row with the members' variables bound, checked."""
    ctype = substitute(row.ctype, variables)
    kind = row.kind
    counts = []
    for c in row.counts:
        c = substitute(c, variables)
        if not c.isdigit():
            raise TableError(f"count '{c}' of {row.name} is not bound")
        if int(c) == 0:
            raise TableError(f"a count of {row.name} is 0")
        counts.append(int(c))
    if re.search(r"\b[A-Z]{1,3}\b", ctype.replace("const", "")):
        raise TableError(f"C type '{ctype}' of {row.name} has an unbound variable")
    if kind.pointer and "*" not in ctype:
        raise TableError(f"{row.name}: an array kind is passed as a pointer" if kind.word != "pointer"
                         else f"{row.name}: a pointer's C type is a pointer")
    if not kind.pointer and "*" in ctype:
        raise TableError(f"{row.name}: '{ctype}' is a pointer, which kind '{kind.word}' is not")
    try:
        base = base_type(ctype)
    except TableError as e:
        raise TableError(f"{row.name}: {e}") from None
    p = Param(row.name, kind, ctype, counts)
    if kind.has_element:
        p.base = base
        if kind.elements and base not in kind.elements:
            raise TableError(f"{row.name}: " + kind.element_rule.format(ctype=ctype))
        if kind.copies:
            p.element = ELEMENT_TYPES[base]
    if kind.word == "pointer":
        p.entries = ctype.count("*") > 1
        if p.entries and row.uses is None:
            raise TableError(f"{row.name}: a pointer to pointers says how many NPP uses")
    if row.uses is not None:
        uses = substitute(row.uses, variables)
        if not uses.isdigit():
            index = [i for i, r in enumerate(rows) if r.name == uses and r.kind.word == "int"]
            if not index:
                raise TableError(f"{row.name} uses '{uses}', neither a number nor an int parameter")
            p.uses_index = index[0]
        p.uses = uses
        element = p.element_ctype()
        if element.endswith(" const"):
            element = element[:-len(" const")]
        p.uses_element = element
        if p.entries:
            p.uses_bytes = ADDRESS_BYTES
        else:
            t = ELEMENT_TYPES.get(base_type(element))
            if t is None:
                raise TableError(f"{row.name}: NPP uses elements of '{element}', whose size is not known")
            p.uses_bytes = t.bytes
    p.java = kind.java.format(elem=p.element.java) if p.element else kind.java
    p.jni = kind.jni or JNI_ARRAY[p.element.java]
    return p


class ShapeError(TableError):
    """A problem of a member that its shape's line (or row) is the place of:
    said once for all the members it is found for."""

    def __init__(self, line, text):
        super().__init__(text)
        self.line = line


def make_wrapper(block, name, limits):
    shape = block.shape
    variables = block.variables
    params = []
    for row in shape.rows:
        try:
            params.append(make_param(row, variables, shape.rows))
        except TableError as e:
            raise ShapeError(row.line, str(e)) from None
    rtype = substitute(shape.result_ctype, variables)
    w = Wrapper(name, block.family, shape, rtype, params, variables.get("CH", ""))
    if shape.result.word == "typedpointer":
        if "CH" not in variables:
            raise ShapeError(block.line, "an allocation binds CH")
        if "*" not in rtype or len([p for p in params if p.kind.word == "int"]) < 2 \
                or not any(p.kind.word == "result" for p in params):
            raise ShapeError(shape.line, "an allocation answers a pointer and takes its width and height "
                                          "as its first two int parameters and its pitch as a result")
        try:
            w.pixel = base_type(rtype)
        except TableError as e:
            raise ShapeError(shape.line, str(e)) from None
    if shape.result.word == "none" and not any(p.kind.word == "pointer" for p in params):
        raise ShapeError(shape.line, "a release takes the pointer it releases")
    max_parameters, max_array_bytes = limits
    if len(params) > max_parameters:
        raise ShapeError(shape.line, f"{len(params)} parameters, more than the core's "
                         f"{max_parameters} (core/driver.h, maxParameters)")
    used = sum((p.array_bytes() + 7) // 8 * 8 for p in params)
    if used > max_array_bytes:
        arrays = ", ".join(f"{p.name} {p.array_bytes()}" for p in params if p.array_bytes())
        largest = max(zip(params, shape.rows), key=lambda pr: pr[0].array_bytes())[1]
        raise ShapeError(largest.line, f"its arrays need {used} bytes of native storage ({arrays}), more "
                         f"than the core's {max_array_bytes} (core/driver.h, maxArrayBytes)")
    return w


def load_all():
    """Stages 1 and 2: every table read and every member resolved; a
    TableError holds every problem found, one per line."""
    tables, problems = read_tables()
    limits = core_limits()
    wrappers = []
    seen = {}
    for table in tables:
        for block in table.blocks:
            if block.shape.broken:
                continue
            for line, name in block.names:
                if name in seen:
                    problems.add(table.path, line, f"{name} listed twice (first at {seen[name]})")
                    continue
                seen[name] = f"wrappers/{table.path}:{line}"
                try:
                    wrappers.append(make_wrapper(block, name, limits))
                except ShapeError as e:
                    problems.add(table.path, e.line, str(e), name)
                except TableError as e:
                    problems.add(table.path, line, str(e), name)
    if problems:
        raise TableError("\n".join(problems.messages()))
    return wrappers



# --- stage 3: emission: C++ --------------------------------------------------------


def cpp_param(w, p):
    """The parameter's entry in its wrapper's table of parameters."""
    if not p.null_tested:
        return f'{{"{p.name}", Element::Byte, 0, 0, -1, 0, 0, 0}}'
    element = p.element.element if p.element else "Byte"
    entry, element_bytes = 0, "0"
    if p.entries:
        entry = ADDRESS_BYTES
    uses_count = int(p.uses) if p.uses is not None and p.uses_index < 0 else 0
    if p.uses is not None:
        element_bytes = f"sizeof({p.element_ctype()})"
    return (f'{{"{p.name}", Element::{element}, {p.rows}, {p.cols}, '
            f'{p.uses_index}, {entry}, {uses_count}, {element_bytes}}}')


def cpp_argument(p, i):
    """NPP's argument i, from the Java arguments (a) or the converted ones (n)."""
    return p.kind.argument.format(**p.fields(i))


def cpp_export(w, param_arrays, traces):
    """The export, its NPP call and its Wrapper; param_arrays maps the text
    of a Param array (a wrapper's parameters as the core reads them) to its
    name, traces the Java types of a trace line's arguments to the name of
    its trace function, both shared between the wrappers of the file."""
    out = ""
    text = ",\n    ".join(cpp_param(w, p) for p in w.params)
    if text not in param_arrays:
        param_arrays[text] = f"params{len(param_arrays)}"
        out += f"const Param {param_arrays[text]}[] = {{\n    {text}}};\n"
    params_name = param_arrays[text]
    members = [p.kind.jvalue for p in w.params]
    signature = "".join(members)
    if signature not in traces:
        traces[signature] = f"trace_{signature}"
        java = "".join(f", traced(a[{i}].{m})" for i, m in enumerate(members))
        out += (f"void {traces[signature]}(const char* format, const jvalue* a)\n{{\n"
                f"    writeLog(format{java});\n}}\n")
    args = ", ".join(cpp_argument(p, i) for i, p in enumerate(w.params))
    call = w.result.call.format(name=w.name, args=args)
    n_unused = "" if any(p.null_tested for p in w.params) else "[[maybe_unused]] "
    a_unused = "" if any(not p.null_tested for p in w.params) else "[[maybe_unused]] "
    params = "".join(f", {p.jni} {p.name}" for p in w.params)
    packs = "".join(f"    a[{i}].{m} = {p.name};\n" for i, (p, m) in enumerate(zip(w.params, members)))
    kinds = "".join(f", Kind::{p.kind.core}" for p in w.params)
    runner = w.result.runner.format(name=w.name, kinds=kinds)
    return (f"{out}"
            f"std::int64_t C_{w.name}({a_unused}const jvalue* a, {n_unused}const Native* n)\n{{\n    {call}\n}}\n"
            f"const Wrapper W_{w.name} = {{\"{w.name}\", {params_name}, \"{w.trace_format()}\", "
            f"&{traces[signature]}}};\n"
            f"}} // namespace\n\n"
            f"extern \"C\" JNIEXPORT {w.result.jni} JNICALL {w.export}(JNIEnv* env, jclass{params})\n{{\n"
            f"    jvalue a[{len(w.params)}];\n{packs}    {runner}\n}}\n\nnamespace {{\n")


def cpp_prototype(w):
    params = ", ".join(p.declarator() for p in w.params) or "void"
    return f"{w.result_ctype} NPP_API {w.name}({params});"


def cpp_stub(w):
    lines = [f"extern \"C\" NPP_STUB_EXPORT {w.result_ctype} NPP_API "
             f"{w.name}({', '.join(p.declarator() for p in w.params) or 'void'})",
             "{"]
    # the quiet mode answers before anything is recorded
    fields = w.stub_fields()
    lines += [line.format(**fields) for line in w.result.stub_quiet]
    lines.append(f"    rararu_stub::Call call(\"{w.name}\");")
    lines += ["    " + p.kind.stub.format(**p.fields()) for p in w.params]
    lines.append(w.result.stub_answer.format(**fields))
    lines.append("}")
    return "\n".join(lines) + "\n"


# --- the cross-platform driver's call table -----------------------------------

# JNI type -> the member of jvalue that carries it
JVALUE = {"jint": "i", "jbyte": "b", "jshort": "s", "jfloat": "f", "jdouble": "d"}


def crosscheck_signature(w):
    return w.result.jni, tuple(p.jni for p in w.params)


def crosscheck_caller(index, signature):
    ret, types = signature
    fn = f"{ret} (JNICALL*)(JNIEnv*, jclass{''.join(', ' + t for t in types)})"
    args = "".join(f", a[{i}].{JVALUE[t]}" if t in JVALUE else
                   (f", a[{i}].l" if t == "jobject" else f", static_cast<{t}>(a[{i}].l)")
                   for i, t in enumerate(types))
    call = f"reinterpret_cast<Fn>(f)(env, cls{args})"
    body = {"jint": f"answer.status = {call};", "jobject": f"answer.object = {call};",
            "void": f"{call};"}[ret]
    return (f"Answer caller{index}(void (*f)(), JNIEnv* env, jclass cls, const jvalue* a)\n"
            f"{{\n    using Fn = {fn};\n    Answer answer;\n    {body}\n    return answer;\n}}\n")


def crosscheck_table(wrappers):
    signatures = {}
    for w in wrappers:
        signatures.setdefault(crosscheck_signature(w), len(signatures))
    src = ["// Generated from the wrapper tables: do not edit.",
           "#include \"calls.h\"", "", "namespace rararu_crosscheck {", "", "namespace {", "",
           "// One caller per JNI function type: the export is called through its own",
           "// type, as a virtual machine calls it.", ""]
    for sig, i in signatures.items():
        src.append(crosscheck_caller(i, sig))
    for n, w in enumerate(wrappers):
        if not w.params:
            continue
        rows = []
        for p in w.params:
            counts = (p.counts + [0, 0])[:2]
            rows.append(f'    {{"{p.name}", TableKind::{p.kind.crosscheck}, {{{counts[0]}, {counts[1]}}}, '
                        f'"{p.ctype}", "{p.base}", "{p.java}"}},')
        src += [f"const Param params{n}[] = {{"] + rows + ["};"]
    src += ["", "} // namespace", "", "const Wrapper wrappers[] = {"]
    for n, w in enumerate(wrappers):
        params = f"params{n}" if w.params else "nullptr"
        src.append(f'    {{"{w.name}", "{w.export}", Result::{w.result.crosscheck}, {params}, {len(w.params)}, '
                   f'&caller{signatures[crosscheck_signature(w)]}}},')
    src += ["};", "", f"const int wrapperCount = {len(wrappers)};", "", "} // namespace rararu_crosscheck", ""]
    return "\n".join(src)


# --- Java --------------------------------------------------------------------

JAVA_HEAD = """\
package pelora.tavic;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.tavic.types.Npp16sc;
import pelora.tavic.types.Npp32sc;
import pelora.tavic.types.Npp32fc;

/**
 * The NPP image functions of CUDA 4.2 ({@code npp64_42_9}): one static native
 * method per NPP function, named after it with the suffix {@code Native}
 * ({@code nppiAdd_8u_C1RSfsNative} calls {@code nppiAdd_8u_C1RSfs}), whose
 * parameters are NPP's, by name and in NPP's order.
 *
 * <p>The static initializer of this class loads the native library, with
 * {@code System.loadLibrary(libraryName())}, before the first native method
 * runs: the library's directory must be on {@code java.library.path}. Where
 * it is not found, the first call throws the {@link UnsatisfiedLinkError} of
 * the load, and later calls {@link NoClassDefFoundError}.
 * {@link #libraryName()}, which this class inherits, answers without loading
 * the library.</p>
 *
 * <h2 id="call">A call</h2>
 * <ol>
 * <li>The object arguments are tested for null in parameter order: the first
 * null one throws {@link NullPointerException} with a message that names it
 * and the NPP function ("Parameter 'pDst' is null for nppiAdd_8u_C1RSfs"),
 * and nothing else happens.</li>
 * <li>At log level 5 and above the call prints its trace line (see
 * {@link #setLogLevelNative(int)}).</li>
 * <li>The arguments are converted in parameter order: each pointer object
 * gets the address it stands for, value objects and arrays are read. The
 * first that cannot be converted throws its exception, what was converted
 * before it is let go, and NPP is not called.</li>
 * <li>NPP is called once.</li>
 * <li>Whatever NPP answered, the arguments are completed in parameter order:
 * the Java arrays held for NPP are let go, arrays of pointers receive their
 * addresses, value arrays, matrices and complex objects are written back
 * (also where NPP only read them), and each result is stored into element 0
 * of its array. After a step that fails, nothing more is written into Java
 * objects.</li>
 * <li>The method answers what NPP answered, unchanged. Where a step of the
 * library failed, the native method answers {@link #BRIDGE_INTERNAL_ERROR}
 * (an allocation null) with the exception pending, so the Java call throws
 * that exception.</li>
 * </ol>
 *
 * <h2 id="pointers">Pointer parameters</h2>
 * <p>A pointer parameter ({@link NativePointerObject}) takes any pointer
 * object. The address NPP gets is chosen in this order:</p>
 * <ul>
 * <li>an object of a class other than {@link Pointer}: its
 * {@code nativePointer};</li>
 * <li>a {@link Pointer} with a native address, such as a device pointer or a
 * {@link TypedPointer} from an {@code nppiMalloc} method: that address plus
 * the byte offset (what else it holds is not looked at); such addresses are
 * not checked or measured;</li>
 * <li>{@link Pointer#to(NativePointerObject...)}: the address of a native
 * array of the elements' addresses (each element chosen by these rules, a
 * null element giving 0), plus the byte offset. After NPP ran, each element
 * that the array holds then receives the address of its entry as its
 * {@code nativePointer}, and a {@code Pointer} element's byte offset becomes
 * 0: an element whose entry NPP left alone keeps the address it stood for,
 * one NPP wrote into (a graph-cut state through {@code ppState}, for
 * example) gets NPP's address. An element that is an array-backed buffer or
 * an array of pointers keeps what it was where NPP left its entry alone
 * (that memory was the call's alone); a null element whose entry NPP set
 * throws {@link NullPointerException} "Pointer pointing to NULL value".
 * Arrays nested more than 64 deep (an array that contains itself) throw
 * {@link IllegalArgumentException};</li>
 * <li>{@link Pointer#to(java.nio.Buffer)} of a direct buffer: the start of
 * the buffer's memory plus the byte offset;</li>
 * <li>{@code Pointer.to} of an array-backed buffer or of a Java array
 * ({@link Pointer#to(byte[])} and the others): the start of the backing
 * array plus the byte offset; the array is held in place from just before
 * NPP is called until right after it, and a copy that the JVM made instead
 * is copied back into the array;</li>
 * <li>a {@link Pointer} that holds nothing ({@code new Pointer()}): 0, the
 * byte offset not applied.</li>
 * </ul>
 * <p>Neither the buffer's position nor the array's offset is applied. A
 * buffer that is neither direct nor array-backed (a read-only heap buffer)
 * throws {@link IllegalArgumentException} "Buffer is neither direct nor has
 * an array".</p>
 * <p>Memory the library can measure (a buffer's capacity, a Java array, the
 * native array of an array of pointers) is checked when the byte offset is
 * not 0 or NPP uses a fixed amount behind the parameter (its description
 * says how much), with an {@link IllegalArgumentException} that names the
 * parameter and the function: "Parameter 'pSrc' has a byte offset outside
 * its memory for ...", "Parameter 'pSrc' is too small for ..." (less memory
 * from the byte offset on than NPP uses) and, for a parameter that NPP reads
 * as an array of pointers, "Parameter 'pSrc' has a byte offset that is not a
 * multiple of the pointer size for ...". The elements of an array of
 * pointers have their byte offsets checked the same way.</p>
 *
 * <h2 id="values">Values, arrays and results</h2>
 * <p>Scalars reach NPP as their bits in NPP's type, never validated: a
 * {@code byte} -1 reaches an {@code Npp8u} as 255, a {@code short} -1 an
 * {@code Npp16u} as 65535. {@link NppiSize}, {@link NppiPoint} and
 * {@link NppiRect} objects are read and passed by value, never written back.
 * Complex constants ({@link Npp16sc}, {@link Npp32sc}, {@link Npp32fc}) are
 * passed by value and set back to the values read. Arrays of values, of
 * complex objects, of pointer objects and matrices have an element count
 * fixed per method, given in the parameter's description: a shorter array
 * throws {@link ArrayIndexOutOfBoundsException} "Array parameter has
 * insufficient size", elements past the count are neither read nor written.
 * A result array receives NPP's result in element 0 after the call.</p>
 *
 * <h2 id="threads">Threads</h2>
 * <p>The methods may run on any number of threads at once. The library adds
 * no lock around NPP and does not synchronise the device; objects and arrays
 * passed to calls running at once are not protected from each other.</p>
 */
public final class Rararu extends RararuLibrary
{
    /**
     * The answer of a native method whose call failed in the library, with a
     * Java exception pending (0x10000001, outside NPP's status codes). The
     * Java call then throws that exception, so Java code does not see it.
     */
    public static final int BRIDGE_INTERNAL_ERROR = 0x10000001;

    // The natives bind by name to the library loaded here, before the first
    // of them runs. libraryName() is RararuLibrary's: asking for the name
    // does not initialise this class.
    static
    {
        System.loadLibrary(libraryName());
    }

    private Rararu()
    {
    }

    /**
     * Sets the level of the native log, one level for the whole process that
     * every call on every thread reads. A line is printed when its level is at
     * most the one set:
     * <ul>
     * <li>0 or less: nothing;</li>
     * <li>1, the level after the library loads: errors, which are what a
     * refused load lacks ("Failed to access class 'pelora/Pointer'", and the
     * like, for classes, fields and methods) and a buffer that is neither
     * direct nor array-backed ("Buffer is neither direct nor has an
     * array");</li>
     * <li>5: also one trace line per call that passes its null tests, before
     * its arguments are converted, such as "Executing
     * nppiAdd_8u_C1RSfs(pSrc1=0x7f..., nSrc1Step=64, ..., nScaleFactor=0)":
     * object arguments print as their JNI references, not as the addresses
     * they stand for, a {@code byte} as the character of its code (C's
     * {@code %c}), a {@code short} widened with its sign;</li>
     * <li>6: also the handling of each pointer argument: "Initializing pointer
     * data for Java NativePointerObject 0x7f...", then the kind chosen
     * ("Initializing NativePointerData", "Initializing
     * NativePointerObjectPointerData", "Initializing DirectBufferPointerData",
     * "Initializing ArrayBufferPointerData", "Initializing
     * PointersArrayPointerData") and, after NPP ran, its release ("Releasing
     * NativePointerData" and so on).</li>
     * </ul>
     * <p>Levels 2 to 4 print what 1 prints, levels above 6 what 6 prints. The
     * lines go to the process's standard output through the C library's
     * buffered stream, not through {@code System.out}: they are not in order
     * with what Java prints, and may show only when the C library flushes its
     * buffer (at the latest when the process exits).</p>
     *
     * @param level the new level, taken as it is
     */
    public static native void setLogLevelNative(int level);
"""

# What NPP uses behind a pointer: a fixed count (a number, or an int
# parameter), in elements or, for a pointer to pointers, in entries.
USES_DOC = (" NPP uses {count} of {{@code {element}}} ({bytes}) from the address on: {memory} "
            "holding less from its byte offset on throws {{@link IllegalArgumentException}} "
            "\"Parameter '{name}' is too small for {function}\"{entries}; a device address is not "
            "measured.")


def javadoc_text(text):
    """Table text as Javadoc text: HTML's specials escaped, no tag, no end of comment."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("@", "&#64;").replace("*/", "*&#47;"))


def counted(count, singular, plural):
    return f"{count} {singular if count == 1 else plural}"


def uses_doc(w, p):
    """What NPP uses behind a pointer, for its description."""
    entries = p.entries
    size = p.uses_bytes
    what = ("entry", "entries") if entries else ("element", "elements")
    if p.uses.isdigit():
        count = counted(int(p.uses), *what)
        amount = counted(int(p.uses) * size, "byte", "bytes")
    else:
        count = f"{{@code {p.uses}}} {what[1]}"
        amount = counted(size, "byte", "bytes") + " each"
    return USES_DOC.format(
        count=count, element=p.uses_element, bytes=amount, name=p.name, function=w.name,
        memory="an array of pointers, a buffer or a Java array" if entries
        else "a buffer, Java array or array of pointers",
        entries=", as does a byte offset into an array of pointers that does not fall on an entry"
        if entries else "")


def java_param_doc(w, p):
    """The description of one parameter: its kind's, with its data."""
    java = p.java
    article = "an" if java[0] in "aeiou" or java.startswith("Npp") else "a"
    fields = {"decl": p.declarator(), "ctype": p.ctype, "base": p.base or None, "java": java,
              "a_java": f"{article} {{@code {java}}}",
              "short": SHORT_DOC, "as": "" if p.ctype == "int" else f" as {{@code {p.ctype}}}",
              "null": NULL_DOC.format(name=p.name, function=w.name),
              "after": w.result.after, "example": BITS_EXAMPLES.get(p.ctype, ""),
              "uses": uses_doc(w, p) if p.uses is not None else "",
              "n": p.cols, "rows": p.rows, "cols": p.cols}
    doc = p.kind.doc_entries if p.entries else p.kind.doc
    return doc.format(**fields)


def wrap_doc(text, indent, more="", width=100):
    """Greedy wrap of one paragraph into comment lines, those after the first
    indented by more."""
    lines, line = [], indent
    for word in text.split():
        if len(line) + 1 + len(word) > width and line != indent:
            lines.append(line)
            line = indent + more + word
        else:
            line = line + " " + word if line != indent else indent + word
    lines.append(line)
    return lines


def java_method_doc(w):
    family = f" ({javadoc_text(w.family.title)})" if w.family.title else ""
    out = ["    /**"]
    out += wrap_doc(f"Calls NPP's {{@code {w.name}}}{family}.", "     * ")
    if w.about:
        out += ["     *"] + wrap_doc(f"<p>{javadoc_text(w.about)}</p>", "     * ")
    out.append("     *")
    for p in w.params:
        out += wrap_doc(f"@param {p.name} {java_param_doc(w, p)}", "     * ", "  ")
    if w.result.doc:
        out += wrap_doc(f"@return {w.result.doc}", "     * ", "  ")
    throws = {name for p in w.params for name in p.kind.throws}
    for name, text in THROWS_DOCS.items():
        if name in throws:
            out += wrap_doc(f"@throws {name} {text}", "     * ", "  ")
    out.append("     */")
    return "\n".join(out) + "\n"


def java_method(w):
    params = ", ".join(f"{p.java} {p.name}" for p in w.params)
    return f"{java_method_doc(w)}    public static native {w.result.java} {w.method}({params});\n"


# --- output ------------------------------------------------------------------

def write_if_changed(path, text):
    """Replaces the file with the text, unless it holds that text already: an
    unchanged file keeps its time, so that nothing built from it is rebuilt.
    The text goes to a file beside it first, which then takes its place."""
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = f"{path}.{os.getpid()}.part"
    try:
        with open(part, "w") as f:
            f.write(text)
        os.replace(part, path)
    except BaseException:
        if os.path.exists(part):
            os.remove(part)
        raise


def write_outputs(out, files, per_table_dirs):
    """Writes the files (path under out -> text) and removes, from each
    directory of one file per table, the files that no table makes any more
    (those of a table removed or renamed)."""
    for rel, text in sorted(files.items()):
        write_if_changed(os.path.join(out, rel), text)
    for d in per_table_dirs:
        path = os.path.join(out, d)
        for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
            if os.path.join(d, name) not in files:
                os.remove(os.path.join(path, name))


# The directories of one generated file per table (exports, then the stand-in's).
PER_TABLE_DIRS = ("exports", "stub")


def table_stem(table):
    return table[:-4].replace("/", "_")


# --- the catalog -----------------------------------------------------------------

# Java type -> its descriptor in a JNI signature (an array: "[" and its element's)
JAVA_DESCRIPTORS = {
    "int": "I", "byte": "B", "short": "S", "long": "J", "float": "F", "double": "D",
    "NativePointerObject": "Lpelora/NativePointerObject;",
    "NppiSize": "Lpelora/tavic/NppiSize;", "NppiPoint": "Lpelora/tavic/NppiPoint;",
    "NppiRect": "Lpelora/tavic/NppiRect;", "Npp16sc": "Lpelora/tavic/types/Npp16sc;",
    "Npp32sc": "Lpelora/tavic/types/Npp32sc;", "Npp32fc": "Lpelora/tavic/types/Npp32fc;",
    "TypedPointer": "Lpelora/tavic/TypedPointer;", "void": "V",
}


def descriptor(java):
    if java.endswith("[]"):
        return "[" + descriptor(java[:-2])
    return JAVA_DESCRIPTORS[java]


def jni_signature(w):
    """The native method's JNI signature: "(Lpelora/NativePointerObject;I...)I"."""
    return "(" + "".join(descriptor(p.java) for p in w.params) + ")" + descriptor(w.result.java)


def generate(out, wrappers):
    """Stage 3: every generated file made in memory, then written into out;
    a run that fails while emitting writes nothing."""
    files = {}
    header = ["// Generated from the wrapper tables: do not edit.",
              "#pragma once", "#include \"npp_types.h\"", "", "extern \"C\" {"]
    header += [cpp_prototype(w) for w in wrappers]
    header += ["}", ""]
    files[os.path.join("include", "npp_functions.h")] = "\n".join(header)

    tables = sorted({w.table for w in wrappers})
    for t in tables:
        members = [w for w in wrappers if w.table == t]
        src = ["// Generated from wrappers/" + t + ": do not edit.",
               "#include \"driver.h\"", "#include \"log.h\"", "#include \"npp_functions.h\"", "",
               "#include <cstdint>", "", "using namespace rararu;", "", "namespace {", ""]
        param_arrays, traces = {}, {}
        src += [cpp_export(w, param_arrays, traces) for w in members]
        src += ["} // namespace", ""]
        files[os.path.join(PER_TABLE_DIRS[0], table_stem(t) + ".cpp")] = "\n".join(src)
        stub = ["// Generated from wrappers/" + t + ": do not edit.",
                "#include \"stub_runtime.h\"", "#include \"npp_functions.h\"", ""]
        stub += [cpp_stub(w) for w in members]
        files[os.path.join(PER_TABLE_DIRS[1], table_stem(t) + ".cpp")] = "\n".join(stub)

    java = [JAVA_HEAD]
    for t in tables:
        java.append(f"\n    // {t}\n")
        java += [java_method(w) for w in wrappers if w.table == t]
    java.append("}\n")
    files[os.path.join("java", "pelora", "tavic", "Rararu.java")] = "".join(java)

    catalog = ["# name|table|result|params (name:kind[counts]:ctype:javatype[:uses];...)|export|jni signature"
               "|trace format (the text of a C string literal)"]
    for w in wrappers:
        catalog.append(f"{w.name}|{w.table}|{w.result.word}|" + ";".join(p.catalog() for p in w.params)
                       + f"|{w.export}|{jni_signature(w)}|{w.trace_format()}")
    files["catalog.txt"] = "\n".join(catalog) + "\n"
    names = ["JNI_OnLoad", "Java_pelora_tavic_Rararu_setLogLevelNative"] + [w.export for w in wrappers]
    files["exports.txt"] = "\n".join(sorted(names)) + "\n"
    files[os.path.join("crosscheck", "calls.cpp")] = crosscheck_table(wrappers)
    write_outputs(out, files, PER_TABLE_DIRS)


def main(argv):
    if not (argv in (["--check"], ["--tables"]) or (argv[:1] == ["--out"] and len(argv) == 2)):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        wrappers = load_all()
    except TableError as e:
        print(e, file=sys.stderr)
        print("gen.py: nothing was written", file=sys.stderr)
        return 1
    if argv[0] == "--check":
        counts = {}
        for w in wrappers:
            counts[w.table] = counts.get(w.table, 0) + 1
        for t, n in sorted(counts.items()):
            print(f"{n:5d}  {t}")
        print(f"{len(wrappers):5d}  wrappers in all")
    elif argv[0] == "--tables":
        # the table stems, for the build to know its generated file names
        print(";".join(sorted({table_stem(w.table) for w in wrappers})))
    else:
        generate(argv[1], wrappers)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
