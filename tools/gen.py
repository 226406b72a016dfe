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
                                  and trace format; before them a #kind line per
                                  parameter kind, scalar or object
    DIR/exports.txt               the exported symbol names
    DIR/crosscheck/calls.cpp      every export with its parameters and a caller
                                  of its JNI function type, for the driver that
                                  runs on Linux and on Windows

The generator runs in three stages: read (every table, line by line, into
shapes and members blocks), model (each member resolved into a Wrapper whose
Params carry everything the output needs, checked against what the core
declares: its limits and Param's field widths in core/driver.h, NPP's types
in core/npp_types.h; then every text of the member's output is made once and
thrown away) and emit (text from the model; nothing there depends on the
tables holding).
"""
import os
import re
import string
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


# A C type as the tables write it: a one-word type, each side of it const or
# not, and any number of '*', each const or not ('const T* const*').
CTYPE = re.compile(r"(const\s+)?(\w+)(\s+const)?((?:\s*\*(?:\s*const\b)?)*)\s*", re.ASCII)


def ctype_parts(ctype):
    """The element type of a C type and its count of '*': 'const Npp8u* const*' -> ('Npp8u', 2)."""
    m = CTYPE.fullmatch(ctype.strip())
    if not m or m.group(2) == "const" or (m.group(1) and m.group(3)):
        raise TableError(f"cannot read the C type '{ctype}' (a type, const, '*')")
    return m.group(2), m.group(4).count("*")


def base_type(ctype):
    """The element type of a C type: 'const Npp8u*' -> 'Npp8u'."""
    return ctype_parts(ctype)[0]


# --- the messages the doc comments quote -------------------------------------

MESSAGES_H = os.path.join(ROOT, "core", "messages.h")
C_ESCAPES = {"n": "\n", "t": "\t", "\"": "\"", "'": "'", "\\": "\\"}


class Messages:
    """The texts of core/messages.h, as its #define lines make them: string
    literals put together, a macro's parameters filled in with the arguments
    given, another message's name standing for its text."""

    TOKEN = re.compile(r'"((?:[^"\\]|\\.)*)"|(\w+)|//.*|/\*.*?\*/|(\S)')

    def __init__(self, path=MESSAGES_H):
        try:
            with open(path) as f:
                text = f.read().replace("\\\n", " ")
        except OSError as e:
            raise TableError(f"core/messages.h: {e.strerror}") from None
        self.defines = {}
        for m in re.finditer(r"^[ \t]*#[ \t]*define[ \t]+(\w+)(?:\(([^)]*)\))?[ \t]*(.*)$", text, re.M):
            params = tuple(a.strip() for a in m.group(2).split(",")) if m.group(2) is not None else ()
            self.defines[m.group(1)] = (params, m.group(3).strip())

    def text(self, name, *args, within=()):
        """The text of message name, its parameters bound to args."""
        if name in within:
            raise TableError(f"core/messages.h: {name} stands for itself")
        if name not in self.defines:
            raise TableError(f"core/messages.h: no {name}, which the doc comments quote")
        params, body = self.defines[name]
        if len(args) != len(params):
            raise TableError(f"core/messages.h: {name} takes {len(params)} argument(s), "
                             f"the doc comments give {len(args)}")
        bound = dict(zip(params, args))
        out = []
        for literal, word, other in self.TOKEN.findall(body):
            if not (literal or word or other):
                continue   # a comment, or an empty literal
            if other:
                raise TableError(f"core/messages.h: {name} is not string literals and names: '{other}'")
            if word:
                out.append(bound[word] if word in bound else self.text(word, within=within + (name,)))
            else:
                out.append(re.sub(r"\\(.)", lambda e: C_ESCAPES.get(e.group(1), e.group(0)), literal))
        return "".join(out)

    def line(self, name, example=""):
        """A log line as the docs quote it: its conversion shown as example,
        without its line end."""
        text = self.text(name)
        if not text.endswith("\n"):
            raise TableError(f"core/messages.h: the log line {name} does not end in a line end")
        if example:
            text, n = re.subn(r"%[sp]", lambda _: example, text)
            if n != 1:
                raise TableError(f"core/messages.h: the log line {name} has {n} conversions, the docs show one")
        return text[:-1]


class DocTexts:
    """The messages as the doc comments quote them, each read from
    core/messages.h: all of them are read when this is made, so that a
    missing one stops the run before anything is written."""

    def __init__(self, messages):
        self.m = messages
        m = messages
        quote = lambda text: f'"{javadoc_text(text)}"'
        self.short = f"{{@link ArrayIndexOutOfBoundsException}} {quote(m.text('RARARU_ARRAY_TOO_SHORT'))}"
        self.null_element = f"{{@link NullPointerException}} {quote(m.text('RARARU_NULL_ELEMENT'))}"
        self.null_row = f"{{@link NullPointerException}} {quote(m.text('RARARU_NULL_ROW'))}"
        self.null("p", "f")       # read now, though made per parameter
        self.too_small("p", "f")
        refused = lambda cause: quote(m.text("RARARU_REFUSED_PARAMETER", "pSrc", m.text(cause), "..."))
        # the class comment's texts, by the names it uses
        self.head = {
            "null_example": quote(m.text("RARARU_NULL_PARAMETER", "pDst", "nppiAdd_8u_C1RSfs")),
            "pointer_to_null": quote(m.text("RARARU_POINTER_TO_NULL")),
            "neither_direct_nor_array": quote(m.text("RARARU_NEITHER_DIRECT_NOR_ARRAY")),
            "offset_outside": refused("RARARU_OFFSET_OUTSIDE"),
            "too_small": refused("RARARU_TOO_SMALL"),
            "offset_misaligned": refused("RARARU_OFFSET_MISALIGNED"),
            "array_too_short": quote(m.text("RARARU_ARRAY_TOO_SHORT")),
            "log_no_class": quote(m.line("RARARU_LOG_NO_CLASS", "pelora/Pointer")),
            "log_neither_direct_nor_array": quote(m.line("RARARU_LOG_NEITHER_DIRECT_NOR_ARRAY")),
            "log_pointer": quote(m.line("RARARU_LOG_POINTER", "0x7f...")),
            "log_views": ", ".join(quote(m.line(n)) for n in (
                "RARARU_LOG_NATIVE_POINTER", "RARARU_LOG_OBJECT_POINTER", "RARARU_LOG_DIRECT_BUFFER",
                "RARARU_LOG_ARRAY_BUFFER", "RARARU_LOG_POINTER_ARRAY")),
            "log_release": quote(m.line("RARARU_LOG_RELEASE_NATIVE_POINTER")),
        }

    def null(self, name, function):
        text = javadoc_text(self.m.text("RARARU_NULL_PARAMETER", name, function))
        return f'Null throws {{@link NullPointerException}} "{text}".'

    def too_small(self, name, function):
        text = self.m.text("RARARU_REFUSED_PARAMETER", name, self.m.text("RARARU_TOO_SMALL"), function)
        return f'"{javadoc_text(text)}"'


DOCS = None   # the DocTexts of the run, made once every table holds


# --- parameter kinds ---------------------------------------------------------

# The exceptions a call may throw, each named where a parameter's kind (or
# the result's) says so.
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
    throws: tuple = ()
    elements: tuple = ()     # the element types its C type may have ((): any)
    element_rule: str = ""   # what is said of another element type, over {ctype}
    has_element: bool = True  # the C type names an element type (not a pointer's or an enum's)
    enumeration: bool = False  # the C type is an enumeration of core/npp_types.h
    pointer: bool = False    # the C type is a pointer
    copies: bool = False     # the core copies values of its element type
    storage: str = ""        # native storage: 'elements' (counts of its element type),
    #                          'addresses' (counts of entries), 'word' (one 8-byte word)
    declarator: str = "{ctype} {name}"
    doc_entries: str = ""    # the doc of a pointer NPP reads as an array of pointers
    # The words a table may give for the memory NPP uses behind it, each with
    # what the doc's {memory} says of it (and doc_entries' of a pointer to
    # pointers); () for a kind that takes none.
    memories: tuple = ()
    entries_memories: tuple = ()

    @property
    def scalar(self):
        """Passed in its jvalue as it is: never null-tested, nothing to convert."""
        return self.core == "Scalar"

    @property
    def null_tested(self):
        return not self.scalar

    @property
    def jvalue(self):
        """The member of jvalue that carries it."""
        return JVALUE.get(self.jni, "l")

    @property
    def crosscheck(self):
        """The cross-check's TableKind (tests/crosscheck/calls.h)."""
        return self.word.capitalize()


# JNI type -> the member of jvalue that carries it (any other: l, a reference)
JVALUE = {"jint": "i", "jbyte": "b", "jshort": "s", "jfloat": "f", "jdouble": "d"}


def _by_value(word, jni, java, trace, doc, ctype="", **more):
    """A scalar passed in a jvalue, unchanged."""
    return ParamKind(word, "Scalar", jni, java, trace, doc, 'call.value("{name}", {name});',
                     "static_cast<{ctype}>(a[{i}].{jvalue})", ctype=ctype, **more)


def _int_fields(word, struct, fields, note=""):
    """A value object read field by field: NPP's structure by value, its int
    fields read in the order given (the order core/driver.h reads them in)
    and never written back; note: what is said of the values read."""
    names = [f"{{{{@code {f}}}}}" for f in fields]
    listed = ", ".join(names[:-1]) + " and " + names[-1]
    return ParamKind(
        word, word.capitalize(), "jobject", struct, "%p",
        f"NPP's {{{{@code {{decl}}}}}}, by value: {listed} are read before the call and passed as they "
        f"are{note}, never written back. {{null}}",
        'call.value("{name}", {name});', f"n[{{i}}].{word}",
        ctype=struct, throws=OBJECT_THROWS, elements=(struct,), element_rule=f"a {word} is {struct}")


PARAM_KINDS = {k.word: k for k in [
    ParamKind(
        "pointer", "Pointer", "jobject", "NativePointerObject", "%p",
        "NPP's {{@code {decl}}}, {memory} (<a href=\"#pointers\">pointer parameters</a>).{uses} {null}",
        'call.address("{name}", {name});', "static_cast<{ctype}>(n[{i}].p)",
        throws=POINTER_THROWS, has_element=False, pointer=True,
        memories=(
            ("device", "in device memory: a {@link TypedPointer} from an {@code nppiMalloc} method or "
                       "another pointer object holding a device address"),
            ("host", "in host memory: {@code Pointer.to} a Java array or a direct or array-backed buffer"),
            ("any", "in the memory the pointer object designates: device memory (a {@link TypedPointer} "
                    "or another device address) or host memory ({@code Pointer.to} a Java array or a "
                    "buffer)")),
        entries_memories=(
            ("device", "of device memory, usually {@code Pointer.to(NativePointerObject...)} of "
                       "{@link TypedPointer}s or other pointer objects holding device addresses"),
            ("host", "of host memory, usually {@code Pointer.to(NativePointerObject...)} of "
                     "{@code Pointer.to} Java arrays or buffers"),
            ("any", "of the memory each element designates, usually "
                    "{@code Pointer.to(NativePointerObject...)}")),
        doc_entries="NPP's {{@code {decl}}}: an array of addresses {memory}, whose native array of the elements' "
                    "addresses NPP gets and whose elements receive their entries back after the call "
                    "(<a href=\"#pointers\">pointer parameters</a>); any other pointer object passes "
                    "the address it stands for.{uses} {null}"),
    _by_value("step", "jint", "int", "%d",
              "NPP's {{@code {decl}}}: a row step in bytes, passed unchanged and never validated.",
              ctype="int", elements=INTEGERS, element_rule="a step is an integer type"),
    _by_value("int", "jint", "int", "%d",
              "NPP's {{@code {decl}}}: the {{@code int}} passed unchanged{as}, never validated.",
              ctype="int", elements=INTEGERS, element_rule="an int is passed as an integer type"),
    ParamKind(
        "enum", "Scalar", "jint", "int", "%d",
        "NPP's {{@code {decl}}}: the {{@code int}} passed as NPP's {{@code {ctype}}} value, with "
        "no range check.",
        'call.value("{name}", static_cast<int>({name}));', "static_cast<{ctype}>(a[{i}].{jvalue})",
        has_element=False, enumeration=True),
    _by_value("byte", "jbyte", "byte", "%c",
              "NPP's {{@code {decl}}}: the {{@code byte}}'s 8 bits as {{@code {ctype}}}{example}.",
              elements=("Npp8u", "Npp8s"), element_rule="a byte constant is Npp8u or Npp8s"),
    _by_value("short", "jshort", "short", "%d",
              "NPP's {{@code {decl}}}: the {{@code short}}'s 16 bits as {{@code {ctype}}}{example}.",
              elements=("Npp16u", "Npp16s"), element_rule="a short constant is Npp16u or Npp16s"),
    _by_value("float", "jfloat", "float", "%f",
              "NPP's {{@code {decl}}}: passed unchanged as {{@code {ctype}}}.",
              ctype="Npp32f", elements=("Npp32f", "float"), element_rule="a float is Npp32f or float"),
    _by_value("double", "jdouble", "double", "%lf",
              "NPP's {{@code {decl}}}: passed unchanged as {{@code {ctype}}}.",
              ctype="Npp64f", elements=("Npp64f", "double"), element_rule="a double is Npp64f or double"),
    _int_fields("size", "NppiSize", ("width", "height"), " (not validated)"),
    _int_fields("point", "NppiPoint", ("x", "y")),
    _int_fields("rect", "NppiRect", ("x", "y", "width", "height"), " (not validated)"),
    ParamKind(
        "complex", "Complex", "jobject", "{elem}", "%p",
        "NPP's {{@code {decl}}}, by value: {{@code re}} and {{@code im}} are read before the "
        "call and set back to the values read after it. {null}",
        'call.value("{name}", {name});', "n[{i}].{member}",
        throws=OBJECT_THROWS, elements=COMPLEXES, copies=True,
        element_rule="'{ctype}' is not a complex type"),
    ParamKind(
        "values", "Values", "", "{elem}[]", "%p",
        "NPP's {{@code {decl}}}, as {a_java} of at least {n} elements: the first {n} "
        "are copied into a native array whose address NPP gets, and copied back into the "
        "Java array after the call (also where NPP only reads them); a shorter array "
        "throws {short}. {null}",
        'call.values("{name}", {name}, {cols});', "static_cast<{ctype}>(n[{i}].p)",
        counts=1, throws=ARRAY_THROWS, elements=SCALARS,
        copies=True, element_rule="'{ctype}' has no Java array type", pointer=True, storage="elements"),
    ParamKind(
        "complexes", "Complexes", "jobjectArray", "{elem}[]", "%p",
        "NPP's {{@code {decl}}}, as {a_java} of at least {n} elements: "
        "{{@code re}} and {{@code im}} of the first {n} are read into a native array of "
        "{{@code {base}}} whose address NPP gets, and set back into the objects after the "
        "call; a shorter array throws {short}, a null element {null_element}. {null}",
        'call.values("{name}", {name}, {cols});', "static_cast<{ctype}>(n[{i}].p)",
        counts=1, throws=ARRAY_THROWS, elements=COMPLEXES,
        copies=True, element_rule="'{ctype}' is not a complex type", pointer=True, storage="elements"),
    ParamKind(
        "pointers", "PlaneArray", "jobjectArray", "NativePointerObject[]", "%p",
        "NPP's {{@code {decl}}}, as a {{@code NativePointerObject[]}} of at least {n} "
        "elements that carry {memory}: each element's "
        "{{@code nativePointer}}, plus the byte offset of a {{@link Pointer}}, fills a native "
        "array of {n} addresses whose address NPP gets (an element's buffer or array of "
        "pointers is not looked at); nothing is written back. A shorter array throws "
        "{short}, a null element {null_element}. {null}",
        'call.addresses("{name}", {name}, {cols});', "static_cast<{ctype}>(n[{i}].p)",
        counts=1, throws=ARRAY_THROWS, pointer=True, storage="addresses",
        # an element's buffer or Java array is never looked at: no host memory
        memories=(("device", "device addresses, such as {@link TypedPointer}s"),
                  ("any", "native addresses, of device or host memory"))),
    ParamKind(
        "matrix", "Matrix", "jobjectArray", "{elem}[][]", "%p",
        "NPP's {{@code {decl}}}, as {a_java} of at least {rows} rows of at least "
        "{cols} elements: copied row by row into a native {rows} x {cols} matrix whose "
        "address NPP gets, and copied back into the rows after the call; fewer rows or a "
        "shorter row throws {short}, a null row {null_row}. {null}",
        'call.matrix("{name}", &{name}[0][0], {rows}, {cols});',
        "static_cast<{ctype} (*)[{cols}]>(n[{i}].p)",
        counts=2, throws=ARRAY_THROWS, elements=("Npp64f", "Npp32f", "double", "float"),
        copies=True, element_rule="a matrix holds double or float", storage="elements",
        declarator="{ctype} {name}[{rows}][{cols}]"),
    ParamKind(
        "result", "Result", "", "{elem}[]", "%p",
        "NPP's {{@code {decl}}}, as {a_java}: NPP gets the address of a native "
        "{{@code {base}}} set to 0, whose value is stored into element 0 after the call (the "
        "other elements are left alone); an empty array throws {short} after NPP ran{after}. "
        "{null}",
        'call.result("{name}", {name});', "static_cast<{ctype}>(n[{i}].p)",
        throws=ARRAY_THROWS, elements=SCALARS,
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
    throws: tuple = ()  # (exception, when) that making the answer may throw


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
        after=" (the image NPP allocated is then freed again)",
        throws=(("OutOfMemoryError", "where the JVM has no memory for the {@link TypedPointer} answered (the "
                                     "image NPP allocated is then freed again)"),)),
    ResultKind(
        "none", "void", "void", "void", "None",
        "::{name}({args});\n    return 0;",
        "call<NoResult{kinds}>(env, NoResult{{}}, W_{name}, &C_{name}, a);",
        ("    if (rararu_stub::quiet()) {{", "        rararu_stub::releaseImage({released});",
         "        return;", "    }}"),
        "    call.release({released});",
        ""),
]}


# --- what the core knows ----------------------------------------------------------

NPP_TYPES_H = os.path.join(ROOT, "core", "npp_types.h")
# C's own one-word types, which a table may name beside NPP's.
C_TYPES = ("void", "bool", "char", "short", "int", "long", "float", "double")
# The integer types of core/driver.h's Param fields, by their range.
FIELD_RANGES = {f"std::{'u' if u else ''}int{b}_t": ((0, 2 ** b - 1) if u else (-2 ** (b - 1), 2 ** (b - 1) - 1))
                for b in (8, 16, 32, 64) for u in (True, False)}
# The JNI type each member of jvalue a kind uses carries (JVALUE read back).
JVALUE_TYPES = {**{member: jni for jni, member in JVALUE.items()}, "l": "jobject"}


@dataclass
class Core:
    """What core/driver.h and core/npp_types.h declare that the generated code relies on."""
    max_parameters: int
    max_array_bytes: int
    fields: dict          # Param's field -> (least, most) it holds
    traced: set           # the JNI types a trace line's argument may have
    types: set            # every C type a table may name: NPP's and C's own
    enumerations: set     # NPP's enumerations


def read_header(path):
    try:
        with open(path) as f:
            return re.sub(r"//[^\n]*", "", f.read())
    except OSError as e:
        raise TableError(f"core/{os.path.basename(path)}: {e.strerror}") from None


def read_core():
    """The core's limits, its Param's field widths, its kinds and NPP's types,
    each read where the core declares it."""
    text = read_header(DRIVER_H)
    m = re.search(r"enum class Kind\b[^{]*\{([^}]*)\}", text)
    core_kinds = set(re.findall(r"^\s*(\w+)\s*[,=]", m.group(1), re.M)) if m else set()
    for kind in PARAM_KINDS.values():
        if kind.core not in core_kinds:
            raise TableError(f"core/driver.h: no Kind::{kind.core} for the kind '{kind.word}'")
    limits = {}
    for name in ("maxParameters", "maxArrayBytes"):
        m = re.search(r"\bconstexpr\s+[\w:]+\s+" + name + r"\s*=\s*(\d+)\s*;", text)
        if not m:
            raise TableError(f"core/driver.h: no 'constexpr ... {name} = <number>;'")
        limits[name] = int(m.group(1))
    m = re.search(r"\bstruct Param\s*\{([^}]*)\}", text)
    fields = {}
    for ftype, fname in re.findall(r"([\w:]+)\s+(\w+)\s*;", m.group(1) if m else ""):
        if ftype in FIELD_RANGES:
            fields[fname] = FIELD_RANGES[ftype]
    for fname in PARAM_FIELDS:
        if fname not in fields:
            raise TableError(f"core/driver.h: no integer field '{fname}' in struct Param")
    traced = set(re.findall(r"\btraced\((\w+) \w+\)", text))

    npp = read_header(NPP_TYPES_H)
    enumerations = set(re.findall(r"\benum\s+(?:class\s+)?(\w+)\s*(?::\s*\w+\s*)?\{", npp))
    structures = set(re.findall(r"\bstruct\s+(\w+)\s*[{;]", npp))
    scalars = set(re.findall(r"\btypedef\s[^;]*?\b(\w+)\s*;", npp))
    types = enumerations | structures | scalars | set(C_TYPES)
    core = Core(limits["maxParameters"], limits["maxArrayBytes"], fields, traced, types, enumerations)
    check_kinds(core)
    return core


# What a wrapper's Param (core/driver.h) holds of each parameter, by field.
PARAM_FIELDS = {
    "rows": lambda p: p.rows,
    "cols": lambda p: p.cols,
    "usesParam": lambda p: p.uses_index,
    "entrySize": lambda p: ADDRESS_BYTES if p.entries else 0,
    "usesCount": lambda p: int(p.uses) if p.uses is not None and p.uses_index < 0 else 0,
    "elementBytes": lambda p: p.uses_bytes,
}
# The Param field of each count of a kind that takes one or two.
COUNT_FIELDS = {1: ("cols",), 2: ("rows", "cols")}


def check_kinds(core):
    """Every parameter kind and result kind has what the output needs for
    every Java type and element type it can produce; each lack is said as
    'tools/gen.py: ...' (or of the core file that lacks it)."""
    problems = []
    for name in ELEMENT_TYPES:
        if name not in core.types:
            problems.append(f"core/npp_types.h: no type {name} for the element type {name}")
    for k in PARAM_KINDS.values():
        say = f"tools/gen.py: kind '{k.word}'"
        for e in k.elements:
            if e not in core.types:
                problems.append(f"{say}: its element type {e} is no type of core/npp_types.h or C")
        if k.copies:
            if not k.elements:
                problems.append(f"{say}: copies values but names no element types")
            for e in k.elements:
                if e not in ELEMENT_TYPES:
                    problems.append(f"{say}: copies {e}, which is not in ELEMENT_TYPES")
        javas = ({k.java.format(elem=ELEMENT_TYPES[e].java) for e in k.elements if e in ELEMENT_TYPES}
                 if "{elem}" in k.java else {k.java})
        if "{elem}" in k.java and not k.copies:
            problems.append(f"{say}: its Java type names an element type it does not copy")
        for java in sorted(javas):
            try:
                descriptor(java)
            except KeyError:
                problems.append(f"{say}: no JNI descriptor for its Java type {java} (JAVA_DESCRIPTORS)")
        if not k.jni:
            for e in k.elements:
                if e in ELEMENT_TYPES and ELEMENT_TYPES[e].java not in JNI_ARRAY:
                    problems.append(f"{say}: no JNI array type for {ELEMENT_TYPES[e].java} (JNI_ARRAY)")
        if JVALUE_TYPES.get(k.jvalue) not in core.traced:
            problems.append(f"{say}: jvalue member '{k.jvalue}' has no traced() in core/driver.h")
        for t in k.throws:
            if t not in THROWS_DOCS:
                problems.append(f"{say}: throws {t}, which THROWS_DOCS does not describe")
        if k.storage not in ("", "elements", "addresses", "word"):
            problems.append(f"{say}: unknown storage '{k.storage}'")
        if k.counts not in (0, *COUNT_FIELDS):
            problems.append(f"{say}: takes {k.counts} counts, the core's Param holds at most 2")
    for r in RESULT_KINDS.values():
        try:
            descriptor(r.java)
        except KeyError:
            problems.append(f"tools/gen.py: result kind '{r.word}': no JNI descriptor for its Java type "
                            f"{r.java} (JAVA_DESCRIPTORS)")
        if r.ctype and r.ctype != "void" and r.ctype not in core.types:
            problems.append(f"tools/gen.py: result kind '{r.word}': {r.ctype} is no type of core/npp_types.h")
    if problems:
        raise TableError("\n".join(problems))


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
    memory: str = None   # the memory NPP uses behind a pointer: a word of its kind's memories


@dataclass
class Shape:
    line: int
    name: str
    result: ResultKind
    result_ctype: str    # as written (may use the members' variables)
    about: str           # its description, for its members' doc comments
    about_line: int = 0  # the line its description starts on
    rows: list = field(default_factory=list)
    broken: bool = False  # a row did not hold: its members are not resolved


@dataclass
class Family:
    table: str           # the table, relative to wrappers/: 'memory/copy.tbl'
    title: str           # its family line ('' before any)
    line: int = 0


@dataclass
class Members:
    line: int
    shape: Shape
    variables: dict
    family: Family
    names: list = field(default_factory=list)   # (line, NPP name)
    failed: bool = False  # a line of its names did not hold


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


SHAPE_LINE = re.compile(r"shape\s+(\w+)(?:\s*->\s*(\w+)(?:\s+(.+))?)?", re.ASCII)
PARAM_LINE = re.compile(r"\s+(\w+)\s+(\w+)((?:\[\w+\])*)(?:\s+(.+))?", re.ASCII)
USES = re.compile(r"(.*?)\s*\buses\s+(\w+)", re.ASCII)
VARIABLE = re.compile(r"[A-Z][A-Z0-9]*")
NPP_NAME = re.compile(r"nppi\w+", re.ASCII)
# A parameter name both C++ and Java take as it is, and that no C++
# implementation reserves: a letter first, no '__'.
PARAM_NAME = re.compile(r"[A-Za-z][A-Za-z0-9_]*")
CPP_KEYWORDS = set("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
    class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
    decltype default delete do double dynamic_cast else enum explicit export extern false final float for
    friend goto if import inline int long module mutable namespace new noexcept not not_eq nullptr operator
    or or_eq override private protected public register reinterpret_cast requires restrict return short
    signed sizeof static static_assert static_cast struct switch template this thread_local throw true try
    typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())
JAVA_KEYWORDS = set("""
    abstract assert boolean break byte case catch char class const continue default do double else enum
    extends final finally float for goto if implements import instanceof int interface long native new
    package private protected public return short static strictfp super switch synchronized this throw
    throws transient try void volatile while true false null""".split())
# The names the generated export and stand-in function give or refer to
# beside their parameters (the templates' names are added to them): the
# export's JNIEnv and argument array, the NPP call's arguments, the
# stand-in's journal entry and namespace, the core's Kind.
GENERATED_NAMES = {"env", "a", "n", "call", "rararu_stub", "rararu", "std", "Kind", "JNIEnv", "jclass", "jvalue"}


def template_names(text):
    """The unqualified names a C++ template refers to, and the prefixes of
    those it makes from a field ('W_' of 'W_{name}'), each ending in '*'."""
    text = re.sub(r'"[^"]*"', '""', text.replace("{{", "(").replace("}}", ")"))
    names = set()
    for m in re.finditer(r"(?<![\w.:>{])([A-Za-z_]\w*)(\{)?", text):
        names.add(m.group(1) + ("*" if m.group(2) else ""))
    return names


def taken_names(core):
    """Every name a parameter may not have, with what it is."""
    taken = {}
    for n in sorted(core.types | set(ELEMENT_TYPES) | set(JNI_ARRAY.values())
                    | {k.jni for k in PARAM_KINDS.values() if k.jni} | {r.jni for r in RESULT_KINDS.values()}):
        taken[n] = "a C type of the generated code"
    code = set(GENERATED_NAMES)
    for r in RESULT_KINDS.values():
        for t in (r.call, r.runner, r.stub_answer, *r.stub_quiet):
            code |= template_names(t)
    for k in PARAM_KINDS.values():
        for t in (k.stub, k.argument):
            code |= template_names(t)
    for n in sorted(code):
        taken.setdefault(n, "a name of the generated code")
    for n in sorted(JAVA_KEYWORDS):
        taken[n] = "a Java keyword"
    for n in sorted(CPP_KEYWORDS):
        taken[n] = "a C++ keyword"
    return taken


def check_param_name(name, taken):
    if not PARAM_NAME.fullmatch(name) or "__" in name:
        raise TableError(f"parameter name '{name}' is not a name C++ and Java both take (a letter first, no '__')")
    if name in taken:
        raise TableError(f"parameter name '{name}' is {taken[name]}")
    for n, what in taken.items():
        if n.endswith("*") and name.startswith(n[:-1]):
            raise TableError(f"parameter name '{name}' is {what} ({n})")
    if VARIABLE.fullmatch(name) or re.fullmatch(r"[A-Z][A-Z0-9_]*", name):
        raise TableError(f"parameter name '{name}' is in capitals, as a macro or a table variable is")


SKIPPED = object()   # the block of a heading that did not hold
# The memory a pointer's data lies in, as a table names it (its kind says
# which of them it takes): device memory, host memory, or whichever the
# caller's pointer object designates.
MEMORY_WORDS = ("device", "host", "any")


class TableReader:
    """Reads one table line by line; each line's problem is reported and
    the reading goes on with the next line."""

    def __init__(self, path, problems, taken):
        self.table = Table(path)
        self.problems = problems
        self.taken = taken
        self.family = Family(path, "")
        self.families = []     # (line, Family) of each family line
        self.skipped = set()   # the families with members of a shape that did not hold
        self.block = None      # the Shape or Members the indented lines belong to
        # The comment lines right above a shape line describe the shape; a
        # shape without such lines shares the description of the shape before it.
        self.comment = []
        self.comment_line = 0
        self.about = ""
        self.about_line = 0
        self.broken = set()    # the shapes whose line did not hold

    def read(self, lines):
        for number, raw in enumerate(lines, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                text = raw.strip()
                if text.startswith("#"):
                    if not self.comment:
                        self.comment_line = number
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
                elif isinstance(self.block, Members):
                    self.block.failed = True
            self.comment = []
        self.makes_members()
        return self.table

    def makes_members(self):
        """Every family, shape and members block makes a member, and so the table."""
        path = self.table.path
        if not self.families and not self.table.shapes and not self.broken:
            self.problems.add(path, 1, "the table makes no wrapper")
        for line, family in self.families:
            if id(family) not in self.skipped and not any(
                    b.family is family and (b.names or b.failed) for b in self.table.blocks):
                self.problems.add(path, line, "the family makes no wrapper")
        for shape in self.table.shapes.values():
            if not any(b.shape is shape and (b.names or b.failed) for b in self.table.blocks):
                self.problems.add(path, shape.line, f"shape {shape.name} has no members")
        for b in self.table.blocks:
            if not b.names and not b.failed:
                self.problems.add(path, b.line, f"members {b.shape.name} lists no NPP function")

    def heading(self, number, line):
        words = line.split()
        if words[0] == "family":
            self.family = Family(self.table.path, line.strip()[len("family"):].strip(), number)
            self.families.append((number, self.family))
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
        if rtype and result.ctype:
            raise TableError(f"a {word} shape answers {result.ctype}: it names no C return type ('{rtype}')")
        rtype = rtype or result.ctype
        if not rtype:
            raise TableError(f"a {word} shape names its C return type")
        if self.comment:
            self.about, self.about_line = " ".join(self.comment), self.comment_line
        shape = Shape(number, name, result, rtype.strip(), self.about, self.about_line)
        self.broken.discard(name)
        self.table.shapes[name] = shape
        self.block = shape

    def members(self, number, words):
        if len(words) >= 2 and words[1] in self.broken:
            self.block = SKIPPED
            self.skipped.add(id(self.family))
            return
        if len(words) < 2:
            raise TableError("a members line names its shape: 'members Shape [VAR=value ...]'")
        if words[1] not in self.table.shapes:
            raise TableError(f"members of an unknown shape '{words[1]}'")
        variables = {}
        for w in words[2:]:
            k, _, v = w.partition("=")
            if not VARIABLE.fullmatch(k) or not v:
                raise TableError(f"bad variable binding '{w}'")
            if k in variables:
                raise TableError(f"{k} bound twice")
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
            raise TableError("a parameter line reads 'name kind [memory] [C type]'")
        name, word, counts, ctype = m.groups()
        check_param_name(name, self.taken)
        written = word + (counts or "")
        uses = memory = None
        if ctype and ctype.split()[0] in MEMORY_WORDS:
            memory, _, ctype = ctype.partition(" ")
            ctype = ctype.strip() or None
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
        memories = [w for w, _ in kind.memories]
        if memory is None and memories:
            raise TableError(f"{name}: '{written}' is followed by the memory NPP uses behind it: "
                             + ", ".join(memories[:-1]) + " or " + memories[-1])
        if memory is not None and memory not in memories:
            raise TableError(f"{name}: " + (f"'{written}' takes {' or '.join(memories)} memory, not {memory}"
                                            if memories else f"only a pointer names its memory ('{memory}')"))
        ctype = ctype or kind.ctype
        if not ctype:
            raise TableError(f"kind '{word}' needs its C type")
        shape = self.block
        if any(r.name == name for r in shape.rows):
            raise TableError(f"parameter {name} twice in one shape")
        if shape.rows and shape.rows[-1].kind.word == "result" and word != "result":
            raise TableError(f"{name} after a result parameter: result parameters stand last")
        shape.rows.append(Row(number, name, kind, ctype.strip(), counts, uses, memory))


def read_tables(core):
    """Every table under wrappers/, in path order, and the problems found."""
    problems = Problems()
    taken = taken_names(core)
    tables = []
    base = os.path.join(ROOT, "wrappers")
    for dirpath, _, files in sorted(os.walk(base)):
        for f in sorted(files):
            if f.endswith(".tbl"):
                path = os.path.join(dirpath, f)
                with open(path) as src:
                    lines = src.readlines()
                tables.append(TableReader(os.path.relpath(path, base), problems, taken).read(lines))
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
    memory: str = None           # a pointer's: the memory NPP uses behind it (MEMORY_WORDS)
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

    def memory_doc(self):
        """What the doc says of the memory NPP uses behind it ('' for a kind without)."""
        if self.memory is None:
            return ""
        return dict(self.kind.entries_memories if self.entries else self.kind.memories)[self.memory]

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
    title: str = ""      # the family's title and the shape's description, with
    about: str = ""      # the member's variables bound (described())

    @property
    def table(self):
        return self.family.table

    @property
    def result(self):
        return self.shape.result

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


def make_param(row, variables, rows, core):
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
    try:
        base, stars = ctype_parts(ctype)
    except TableError as e:
        raise TableError(f"{row.name}: {e}") from None
    if kind.pointer and not stars:
        raise TableError(f"{row.name}: an array kind is passed as a pointer" if kind.word != "pointer"
                         else f"{row.name}: a pointer's C type is a pointer")
    if not kind.pointer and stars:
        raise TableError(f"{row.name}: '{ctype}' is a pointer, which kind '{kind.word}' is not")
    # a pointer to the core's native array: of addresses, or of elements (one
    # word for a result)
    want = (2 if kind.storage == "addresses" else 1) if kind.pointer and kind.storage else None
    if want is not None and stars != want:
        raise TableError(f"{row.name}: kind '{kind.word}' is passed as a pointer to its "
                         f"{'pointers' if want == 2 else 'elements'}, which '{ctype}' is not")
    if kind.has_element and kind.elements and base not in kind.elements:
        raise TableError(f"{row.name}: " + kind.element_rule.format(ctype=ctype))
    if kind.enumeration and base not in core.enumerations:
        raise TableError(f"{row.name}: '{ctype}' is no enumeration of core/npp_types.h")
    if base not in core.types:
        raise TableError(f"{row.name}: '{base}' of '{ctype}' is no type of core/npp_types.h, no element type "
                         f"and no C type")
    p = Param(row.name, kind, ctype, counts, memory=row.memory)

    if kind.has_element:
        p.base = base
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
    for fname, value in PARAM_FIELDS.items():
        least, most = core.fields[fname]
        v = value(p)
        if not least <= v <= most:
            raise TableError(f"{row.name}: {v} does not fit the core's Param.{fname} (core/driver.h: "
                             f"{least} to {most})")
    return p


class ShapeError(TableError):
    """A problem of a member that its shape's line (or row) is the place of:
    said once for all the members it is found for."""

    def __init__(self, line, text):
        super().__init__(text)
        self.line = line


def used_variables(shape):
    """The variables a shape's rows and result use; an allocation's stand-in
    also uses CH, its pixel's channels."""
    text = " ".join([shape.result_ctype] + [" ".join([r.ctype, r.uses or ""] + r.counts) for r in shape.rows])
    used = set(re.findall(r"\b[A-Z][A-Z0-9]*\b", text))
    if shape.result.word == "typedpointer":
        used.add("CH")
    return used


def make_wrapper(block, name, core):
    shape = block.shape
    variables = block.variables
    unused = sorted(set(variables) - used_variables(shape))
    if unused:
        raise ShapeError(block.line, f"{', '.join(unused)} bound but not used by shape {shape.name}")
    params = []
    for row in shape.rows:
        try:
            params.append(make_param(row, variables, shape.rows, core))
        except TableError as e:
            raise ShapeError(row.line, str(e)) from None
    rtype = substitute(shape.result_ctype, variables)
    w = Wrapper(name, block.family, shape, rtype, params, variables.get("CH", ""))
    if shape.result.word == "typedpointer":
        if "CH" not in variables:
            raise ShapeError(block.line, "an allocation binds CH")
        if not variables["CH"].isdigit() or int(variables["CH"]) == 0:
            raise ShapeError(block.line, f"an allocation's CH is its count of channels, not '{variables['CH']}'")
        try:
            w.pixel, stars = ctype_parts(rtype)
        except TableError as e:
            raise ShapeError(shape.line, str(e)) from None
        if stars != 1 or len([p for p in params if p.kind.word == "int"]) < 2 \
                or not any(p.kind.word == "result" for p in params):
            raise ShapeError(shape.line, "an allocation answers a pointer and takes its width and height "
                                          "as its first two int parameters and its pitch as a result")
        if w.pixel not in ELEMENT_TYPES:
            raise ShapeError(shape.line, f"an allocation's pixel is of an element type, not '{w.pixel}'")
    if shape.result.word == "none" and not any(p.kind.word == "pointer" for p in params):
        raise ShapeError(shape.line, "a release takes the pointer it releases")
    max_parameters, max_array_bytes = core.max_parameters, core.max_array_bytes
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


# A variable in a table's text: an upper-case word not glued to the word or
# hyphen before it ("2-D" holds none).
TEXT_VARIABLE = re.compile(r"(?<![\w-])[A-Z][A-Z0-9]*(?!\w)")


def table_variables(table):
    """Every name a table uses as a variable: those its members blocks bind
    and those its shapes' C types and counts use."""
    names = {k for block in table.blocks for k in block.variables}
    for shape in table.shapes.values():
        for row in shape.rows:
            for text in [row.ctype, row.uses or ""] + row.counts:
                names.update(re.findall(r"\b[A-Z][A-Z0-9]*\b", text.replace("const", "")))
        names.update(re.findall(r"\b[A-Z][A-Z0-9]*\b", shape.result_ctype))
    return names


def described(w, block, variables):
    """The wrapper with its family's title and its shape's description, the
    member's variables filled in as whole words; a variable of the table left
    in them, which the member does not bind, is refused."""
    def bind(text, line, what):
        bound = TEXT_VARIABLE.sub(lambda m: block.variables.get(m.group(0), m.group(0)), text)
        left = sorted({v for v in TEXT_VARIABLE.findall(bound) if v in variables})
        if left:
            raise ShapeError(line, f"{what} keeps the variable{'s' if len(left) > 1 else ''} "
                             f"{', '.join(left)}, which the member does not bind")
        return bound
    w.title = bind(w.family.title, w.family.line, "the family title")
    w.about = bind(w.shape.about, w.shape.about_line, f"the description of shape {w.shape.name}")
    return w


def load_all():
    """Stages 1 and 2: every table read and every member resolved; a
    TableError holds every problem found, one per line."""
    core = read_core()
    tables, problems = read_tables(core)
    wrappers = []
    seen = {}
    for table in tables:
        variables = table_variables(table)
        for block in table.blocks:
            if block.shape.broken:
                continue
            for line, name in block.names:
                if name in seen:
                    problems.add(table.path, line, f"{name} listed twice (first at {seen[name]})")
                    continue
                seen[name] = f"wrappers/{table.path}:{line}"
                try:
                    w = described(make_wrapper(block, name, core), block, variables)
                    check_output(w)
                    wrappers.append(w)
                except ShapeError as e:
                    problems.add(table.path, e.line, str(e), name)
                except TableError as e:
                    problems.add(table.path, line, str(e), name)
    # the NPP functions a result kind's export calls beside the member's own
    made = {w.name for w in wrappers}
    for w in wrappers:
        for needed in re.findall(r"::(nppi\w+)", w.result.runner):
            if needed not in made:
                problems.add(w.table, w.shape.line, f"its export calls {needed}, which no table makes", w.name)
    if problems:
        raise TableError("\n".join(problems.messages()))
    return wrappers


def check_output(w):
    """Makes every text the output has of one wrapper, and throws them away:
    a description of a kind that cannot give its text for the wrapper is
    found here, at the wrapper's line, before anything is written."""
    try:
        cpp_export(w, {}, {})
        cpp_prototype(w)
        cpp_stub(w)
        java_method(w)
        jni_signature(w)
        for p in w.params:
            p.catalog()
        crosscheck_caller(0, crosscheck_signature(w))
    except (LookupError, ValueError, TypeError, AttributeError) as e:
        raise TableError(f"the generator cannot write it: {type(e).__name__} {e}") from None



# --- stage 3: emission: C++ --------------------------------------------------------


def cpp_param(w, p):
    """The parameter's entry in its wrapper's table of parameters."""
    if not p.null_tested:
        return f'{{"{p.name}", Element::Byte, 0, 0, -1, 0, 0, 0}}'
    # an element the call copies is checked at compile time against the
    # core's size of it (core/transfer.h)
    element = (f"checkedElement<Element::{p.element.element}, {p.base}, {p.element.bytes}>()" if p.element
               else "Element::Byte")
    entry, element_bytes = 0, "0"
    if p.entries:
        entry = ADDRESS_BYTES
    uses_count = int(p.uses) if p.uses is not None and p.uses_index < 0 else 0
    if p.uses is not None:
        element_bytes = f"sizeof({p.element_ctype()})"
    return (f'{{"{p.name}", {element}, {p.rows}, {p.cols}, '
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
            rows.append(f'    {{"{p.name}", TableKind::{p.kind.crosscheck}, {str(p.kind.scalar).lower()}, '
                        f'{{{counts[0]}, {counts[1]}}}, '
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
 * and the NPP function (${null_example}), and nothing else happens.</li>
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
 * throws {@link NullPointerException} ${pointer_to_null}.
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
 * throws {@link IllegalArgumentException} ${neither_direct_nor_array}.</p>
 * <p>Memory the library can measure (a buffer's capacity, a Java array, the
 * native array of an array of pointers) is checked when the byte offset is
 * not 0 or NPP uses a fixed amount behind the parameter (its description
 * says how much), with an {@link IllegalArgumentException} that names the
 * parameter and the function: ${offset_outside},
 * ${too_small} (less memory from the byte offset on than NPP
 * uses) and, for a parameter that NPP reads as an array of pointers,
 * ${offset_misaligned}. The elements of an array of pointers
 * have their byte offsets checked the same way.</p>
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
 * throws {@link ArrayIndexOutOfBoundsException} ${array_too_short},
 * elements past the count are neither read nor written.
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
     * refused load lacks (${log_no_class}, and the like, for
     * classes, fields and methods) and a buffer that is neither direct nor
     * array-backed (${log_neither_direct_nor_array});</li>
     * <li>5: also one trace line per call that passes its null tests, before
     * its arguments are converted, such as "Executing
     * nppiAdd_8u_C1RSfs(pSrc1=0x7f..., nSrc1Step=64, ..., nScaleFactor=0)":
     * object arguments print as their JNI references, not as the addresses
     * they stand for, a {@code byte} as the character of its code (C's
     * {@code %c}), a {@code short} widened with its sign;</li>
     * <li>6: also the handling of each pointer argument: ${log_pointer},
     * then the kind chosen (${log_views}) and, after NPP ran, its release
     * (${log_release} and so on).</li>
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
            "{too_small}{entries}; a device address is not measured.")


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
        count=count, element=p.uses_element, bytes=amount, too_small=DOCS.too_small(p.name, w.name),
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
              "short": DOCS.short, "as": "" if p.ctype == "int" else f" as {{@code {p.ctype}}}",
              "null": DOCS.null(p.name, w.name), "null_element": DOCS.null_element,
              "null_row": DOCS.null_row, "memory": p.memory_doc(),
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
    family = f" ({javadoc_text(w.title)})" if w.title else ""
    out = ["    /**"]
    out += wrap_doc(f"Calls NPP's {{@code {w.name}}}{family}.", "     * ")
    if w.about:
        out += ["     *"] + wrap_doc(f"<p>{javadoc_text(w.about)}</p>", "     * ")
    out.append("     *")
    for p in w.params:
        out += wrap_doc(f"@param {p.name} {java_param_doc(w, p)}", "     * ", "  ")
    if w.result.doc:
        out += wrap_doc(f"@return {w.result.doc}", "     * ", "  ")
    # each exception once, in THROWS_DOCS' order, with every reason for it
    reasons = {}
    for name in (name for p in w.params for name in p.kind.throws):
        reasons.setdefault(name, [THROWS_DOCS[name]])
    for name, text in w.result.throws:
        reasons.setdefault(name, []).append(text)
    for name in sorted(reasons, key=list(THROWS_DOCS).index):
        out += wrap_doc(f"@throws {name} {'; '.join(dict.fromkeys(reasons[name]))}", "     * ", "  ")
    out.append("     */")
    return "\n".join(out) + "\n"


def java_head():
    """The class's head, with the messages it quotes read from core/messages.h;
    each paragraph that quotes one is wrapped again."""
    out, paragraph = [], []

    def flush():
        if paragraph:
            prefix = re.match(r"\s*\* ", paragraph[0]).group(0)
            text = " ".join(line[len(prefix):] for line in paragraph)
            out.extend(wrap_doc(string.Template(text).substitute(DOCS.head), prefix, width=80)
                       if "$" in text else paragraph)
            paragraph.clear()

    for line in JAVA_HEAD.split("\n"):
        m = re.match(r"(\s*\* )(.*)", line)
        if not m or m.group(2).startswith("<"):
            flush()
        if m:
            paragraph.append(line)
        else:
            out.append(line)
    flush()
    return "\n".join(out)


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

    java = [java_head()]
    for t in tables:
        java.append(f"\n    // {t}\n")
        java += [java_method(w) for w in wrappers if w.table == t]
    java.append("}\n")
    files[os.path.join("java", "pelora", "tavic", "Rararu.java")] = "".join(java)

    catalog = ["# name|table|result|params (name:kind[counts]:ctype:javatype[:uses];...)|export|jni signature"
               "|trace format (the text of a C string literal)",
               "# #kind|word|scalar or object: every parameter kind; a scalar is passed in its jvalue as it is "
               "and never null-tested"]
    catalog += [f"#kind|{k.word}|{'scalar' if k.scalar else 'object'}" for k in PARAM_KINDS.values()]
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
    global DOCS
    try:
        # the messages first: the check of each member's output quotes them
        DOCS = DocTexts(Messages())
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
