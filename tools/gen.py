#!/usr/bin/env python3
"""Turns the wrapper tables under wrappers/ into the generated sources.

    gen.py --check            parse every table, report counts and problems
    gen.py --out DIR          write the generated files into DIR

Generated (never committed):
    DIR/include/npp_functions.h   our declarations of the NPP functions
    DIR/exports/<table>.cpp       the JNI exports, each with its table of
                                  parameters and its NPP call, over the call
                                  of its shape (core/driver.h)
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
"""
import os
import re
import sys
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# --- types -----------------------------------------------------------------

# base C type -> (java array type, jni array type, printf tag in the catalog)
SCALAR_TYPES = {
    "Npp8u": ("byte", "u8"), "Npp8s": ("byte", "s8"),
    "Npp16u": ("short", "u16"), "Npp16s": ("short", "s16"),
    "Npp32u": ("int", "u32"), "Npp32s": ("int", "s32"), "int": ("int", "s32"),
    "Npp64u": ("long", "u64"), "Npp64s": ("long", "s64"),
    "Npp32f": ("float", "f32"), "Npp64f": ("double", "f64"),
    "float": ("float", "f32"), "double": ("double", "f64"),
}
COMPLEX_TYPES = {"Npp16sc": "s16", "Npp32sc": "s32", "Npp32fc": "f32"}
JNI_ARRAY = {"byte": "jbyteArray", "short": "jshortArray", "int": "jintArray",
             "long": "jlongArray", "float": "jfloatArray", "double": "jdoubleArray"}

# kind -> (ParameterKind, default C type, java type or None when it depends on
#          the C type, jni type or None, trace conversion, null-tested)
KINDS = {
    "pointer":   ("PointerParameter", None, "NativePointerObject", "jobject", "%p", True),
    "step":      ("StepParameter", "int", "int", "jint", "%d", False),
    "int":       ("IntParameter", "int", "int", "jint", "%d", False),
    "enum":      ("EnumParameter", None, "int", "jint", "%d", False),
    "byte":      ("ByteParameter", None, "byte", "jbyte", "%c", False),
    "short":     ("ShortParameter", None, "short", "jshort", "%d", False),
    "float":     ("FloatParameter", "Npp32f", "float", "jfloat", "%f", False),
    "double":    ("DoubleParameter", "Npp64f", "double", "jdouble", "%lf", False),
    "size":      ("SizeParameter", "NppiSize", "NppiSize", "jobject", "%p", True),
    "point":     ("PointParameter", "NppiPoint", "NppiPoint", "jobject", "%p", True),
    "rect":      ("RectParameter", "NppiRect", "NppiRect", "jobject", "%p", True),
    "complex":   ("ComplexParameter", None, None, "jobject", "%p", True),
    "values":    ("ValueArrayParameter", None, None, None, "%p", True),
    "complexes": ("ComplexArrayParameter", None, None, "jobjectArray", "%p", True),
    "pointers":  ("PointerArrayParameter", None, "NativePointerObject[]", "jobjectArray", "%p", True),
    "matrix":    ("MatrixParameter", None, None, "jobjectArray", "%p", True),
    "result":    ("ResultParameter", None, None, None, "%p", True),
}
COUNTED = {"values": 1, "complexes": 1, "pointers": 1, "matrix": 2}


class TableError(Exception):
    pass


def base_type(ctype):
    """The element type of a C type: 'const Npp8u*' -> 'Npp8u'."""
    t = ctype.replace("const", " ").replace("*", " ").split()
    if len(t) != 1:
        raise TableError(f"cannot read the element type of '{ctype}'")
    return t[0]


@dataclass
class Param:
    name: str
    kind: str
    ctype: str
    counts: list = field(default_factory=list)
    # pointer: how many pointed-to elements NPP reads or writes (a number or
    # the name of an int parameter), or None where NPP fixes no extent
    uses: str = None

    @property
    def info(self):
        return KINDS[self.kind]

    @property
    def null_tested(self):
        return self.info[5]

    @property
    def trace(self):
        return self.info[4]

    def java_type(self):
        java = self.info[2]
        if java:
            return java
        b = base_type(self.ctype)
        if self.kind == "complex":
            return b
        if self.kind == "complexes":
            return b + "[]"
        if self.kind in ("values", "result"):
            return SCALAR_TYPES[b][0] + "[]"
        if self.kind == "matrix":
            return SCALAR_TYPES[b][0] + "[][]"
        raise AssertionError(self.kind)

    def jni_type(self):
        jni = self.info[3]
        if jni:
            return jni
        return JNI_ARRAY[SCALAR_TYPES[base_type(self.ctype)][0]]

    def declarator(self):
        """The parameter as NPP declares it, with its name."""
        if self.kind == "matrix":
            r, c = self.counts
            return f"{self.ctype} {self.name}[{r}][{c}]"
        return f"{self.ctype} {self.name}"

    def catalog(self):
        counts = "".join(f"[{n}]" for n in self.counts)
        uses = f":{self.uses}" if self.uses is not None else ""
        return f"{self.name}:{self.kind}{counts}:{self.ctype}:{self.java_type()}{uses}"

    def element_ctype(self):
        """The pointed-to type of a pointer: 'const T* const*' -> 'const T* const'."""
        return self.ctype.strip()[:-1].strip()


@dataclass
class Wrapper:
    name: str
    table: str
    result: str          # status | typedpointer | none
    result_ctype: str    # C return type of the NPP function
    params: list
    variables: dict
    family: str = ""     # the table's family title
    about: str = ""      # the comment of the wrapper's shape, for its doc comment

    @property
    def method(self):
        return self.name + "Native"

    @property
    def export(self):
        return "Java_pelora_tavic_Rararu_" + self.method.replace("_", "_1")

    def trace_format(self):
        inner = ", ".join(f"{p.name}={p.trace}" for p in self.params)
        return f"Executing {self.name}({inner})\\n"


# --- parsing -----------------------------------------------------------------

def substitute(text, variables):
    return re.sub(r"\b[A-Z][A-Z0-9]*\b",
                  lambda m: variables.get(m.group(0), m.group(0)), text)


def parse_table(path):
    rel = os.path.relpath(path, os.path.join(ROOT, "wrappers"))
    shapes = {}
    wrappers = []
    current = None  # ("shape", name) or ("members", shape, vars)
    family = ""
    # The comment lines right above a shape line describe the shape; a shape
    # without such lines shares the description of the shape before it.
    comment = []
    about = ""
    with open(path) as f:
        lines = f.readlines()
    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            text = raw.strip()
            if text.startswith("#"):
                comment.append(text[1:].strip())
            else:
                comment = []
            continue
        where = f"{rel}:{number}"
        try:
            if not line[0].isspace():
                words = line.split()
                if words[0] == "family":
                    current = None
                    family = line.strip()[len("family"):].strip()
                elif words[0] == "shape":
                    m = re.fullmatch(r"shape\s+(\w+)(?:\s*->\s*(\w+)(?:\s+(.+))?)?", line.strip())
                    if not m:
                        raise TableError("a shape line reads 'shape Name [-> result [C type]]'")
                    name, result, rtype = m.group(1), m.group(2) or "status", m.group(3)
                    if name in shapes:
                        raise TableError(f"shape {name} defined twice")
                    if result == "status":
                        rtype = rtype or "NppStatus"
                    elif result == "typedpointer":
                        if not rtype:
                            raise TableError("a typedpointer shape names its C return type")
                    elif result == "none":
                        rtype = "void"
                    else:
                        raise TableError(f"unknown result kind '{result}'")
                    if comment:
                        about = " ".join(comment)
                    shapes[name] = {"result": result, "rtype": rtype, "params": [], "about": about}
                    current = ("shape", name)
                elif words[0] == "members":
                    if len(words) < 2 or words[1] not in shapes:
                        raise TableError("members of an unknown shape")
                    variables = {}
                    for w in words[2:]:
                        k, _, v = w.partition("=")
                        if not re.fullmatch(r"[A-Z][A-Z0-9]*", k) or not v:
                            raise TableError(f"bad variable binding '{w}'")
                        variables[k] = v
                    current = ("members", words[1], variables)
                else:
                    raise TableError(f"unknown line '{words[0]}'")
                continue
            if current is None:
                raise TableError("indented line outside a shape or members block")
            if current[0] == "shape":
                m = re.fullmatch(r"\s+(\w+)\s+(\w+)((?:\[\w+\])*)(?:\s+(.+))?", line)
                if not m:
                    raise TableError("a parameter line reads 'name kind [C type]'")
                pname, kind, counts, ctype = m.groups()
                uses = None
                if ctype:
                    u = re.fullmatch(r"(.*?)\s*\buses\s+(\w+)", ctype)
                    if u:
                        if kind != "pointer":
                            raise TableError("only a pointer has 'uses'")
                        ctype, uses = u.group(1) or None, u.group(2)
                if kind not in KINDS:
                    raise TableError(f"unknown kind '{kind}'")
                counts = re.findall(r"\[(\w+)\]", counts or "")
                if len(counts) != COUNTED.get(kind, 0):
                    raise TableError(f"kind '{kind}' takes {COUNTED.get(kind, 0)} count(s)")
                ctype = ctype or KINDS[kind][1]
                if not ctype:
                    raise TableError(f"kind '{kind}' needs its C type")
                params = shapes[current[1]]["params"]
                if any(p[0] == pname for p in params):
                    raise TableError(f"parameter {pname} twice in one shape")
                params.append((pname, kind, ctype.strip(), counts, uses))
            else:
                shape = shapes[current[1]]
                for name in line.split():
                    if not re.fullmatch(r"nppi\w+", name):
                        raise TableError(f"'{name}' is not an NPP image function name")
                    variables = current[2]
                    params = []
                    for pname, kind, ctype, counts, uses in shape["params"]:
                        ctype = substitute(ctype, variables)
                        counts = [substitute(c, variables) for c in counts]
                        for c in counts:
                            if not c.isdigit():
                                raise TableError(f"{name}: count '{c}' of {pname} is not bound")
                        if uses is not None:
                            uses = substitute(uses, variables)
                            if not uses.isdigit() and not any(
                                    q[0] == uses and q[1] == "int" for q in shape["params"]):
                                raise TableError(f"{name}: {pname} uses '{uses}', "
                                                 "neither a number nor an int parameter")
                        p = Param(pname, kind, ctype, [int(c) for c in counts], uses)
                        check_param(name, p)
                        params.append(p)
                    rtype = substitute(shape["rtype"], variables)
                    wrappers.append(Wrapper(name, rel, shape["result"], rtype, params, variables,
                                            family, shape["about"]))
        except TableError as e:
            raise TableError(f"{where}: {e}") from None
        finally:
            comment = []
    for w in wrappers:
        results = [i for i, p in enumerate(w.params) if p.kind == "result"]
        if results and results[0] != len(w.params) - len(results):
            raise TableError(f"{rel}: {w.name}: result parameters must stand last")
        if w.result == "typedpointer" and "CH" not in w.variables:
            raise TableError(f"{rel}: {w.name}: an allocation binds CH")
    return wrappers


def check_param(wname, p):
    if re.search(r"\b[A-Z]{1,3}\b", p.ctype.replace("const", "")):
        raise TableError(f"{wname}: C type '{p.ctype}' of {p.name} has an unbound variable")
    b = base_type(p.ctype) if p.kind not in ("pointer", "enum") else None
    if p.kind in ("values", "result", "matrix") and b not in SCALAR_TYPES:
        raise TableError(f"{wname}: {p.name}: '{p.ctype}' has no Java array type")
    if p.kind in ("complex", "complexes") and b not in COMPLEX_TYPES:
        raise TableError(f"{wname}: {p.name}: '{p.ctype}' is not a complex type")
    if p.kind == "byte" and b not in ("Npp8u", "Npp8s"):
        raise TableError(f"{wname}: {p.name}: a byte constant is Npp8u or Npp8s")
    if p.kind == "short" and b not in ("Npp16u", "Npp16s"):
        raise TableError(f"{wname}: {p.name}: a short constant is Npp16u or Npp16s")
    if p.kind == "matrix" and b not in ("Npp64f", "Npp32f", "double", "float"):
        raise TableError(f"{wname}: {p.name}: a matrix holds double or float")
    if p.kind == "pointer" and p.ctype.count("*") > 1 and p.uses is None:
        raise TableError(f"{wname}: {p.name}: a pointer to pointers says how many NPP uses")
    if p.kind in ("values", "complexes", "result", "pointers") and "*" not in p.ctype:
        raise TableError(f"{wname}: {p.name}: an array kind is passed as a pointer")


def load_all():
    wrappers = []
    base = os.path.join(ROOT, "wrappers")
    for dirpath, _, files in sorted(os.walk(base)):
        for f in sorted(files):
            if f.endswith(".tbl"):
                wrappers.extend(parse_table(os.path.join(dirpath, f)))
    seen = {}
    for w in wrappers:
        if w.name in seen:
            raise TableError(f"{w.name} is in {seen[w.name]} and in {w.table}")
        seen[w.name] = w.table
    return wrappers


# --- C++ ---------------------------------------------------------------------

# kind -> the core's Kind (core/driver.h, where each has its caster), for
# every kind of the tables
CORE_KINDS = {
    "step": "Scalar", "int": "Scalar", "enum": "Scalar", "byte": "Scalar", "short": "Scalar",
    "float": "Scalar", "double": "Scalar",
    "pointer": "Pointer", "size": "Size", "point": "Point", "rect": "Rect",
    "complex": "Complex", "values": "Values", "complexes": "Complexes",
    "pointers": "Pointers", "matrix": "Matrix", "result": "Result",
}
assert CORE_KINDS.keys() == KINDS.keys(), "a kind of the tables without its core Kind"
# Java array element type -> the core's Element
JAVA_ELEMENTS = {"byte": "Byte", "short": "Short", "int": "Int", "long": "Long",
                 "float": "Float", "double": "Double"}
COMPLEX_ELEMENTS = {"Npp16sc": "Complex16s", "Npp32sc": "Complex32s", "Npp32fc": "Complex32f"}
ELEMENT_BYTES = {"Byte": 1, "Short": 2, "Int": 4, "Long": 8, "Float": 4, "Double": 8,
                 "Complex16s": 4, "Complex32s": 8, "Complex32f": 8}
# the core's limits (core/driver.h)
MAX_PARAMETERS = 24
MAX_ARRAY_BYTES = 512


def cpp_element(p):
    if p.kind in ("complex", "complexes"):
        return COMPLEX_ELEMENTS[base_type(p.ctype)]
    if p.kind in ("values", "matrix", "result"):
        return JAVA_ELEMENTS[SCALAR_TYPES[base_type(p.ctype)][0]]
    return "Byte"


def cpp_param(w, p):
    """The parameter's entry in its wrapper's table of parameters."""
    if not p.null_tested:
        return f'{{"{p.name}", Element::Byte, 0, 0, -1, 0, 0, 0}}'
    element = cpp_element(p)
    rows = cols = 0
    if p.kind in ("values", "complexes", "pointers"):
        cols = int(p.counts[0])
    elif p.kind == "matrix":
        rows, cols = (int(n) for n in p.counts)
    uses_param, uses_count, entry, element_bytes = -1, 0, 0, "0"
    if p.kind == "pointer":
        if p.ctype.count("*") > 1:
            entry = 8
        if p.uses is not None:
            element_bytes = f"sizeof({p.element_ctype()})"
            if p.uses.isdigit():
                uses_count = int(p.uses)
            else:
                uses_param = [q.name for q in w.params].index(p.uses)
    return (f'{{"{p.name}", Element::{element}, {rows}, {cols}, '
            f'{uses_param}, {entry}, {uses_count}, {element_bytes}}}')


def array_bytes(p):
    if p.kind in ("values", "complexes"):
        return ELEMENT_BYTES[cpp_element(p)] * int(p.counts[0])
    if p.kind == "pointers":
        return 8 * int(p.counts[0])
    if p.kind == "matrix":
        r, c = (int(n) for n in p.counts)
        return ELEMENT_BYTES[cpp_element(p)] * r * c
    if p.kind == "result":
        return 8
    return 0


def check_limits(w):
    if len(w.params) > MAX_PARAMETERS:
        raise TableError(f"{w.name}: more than {MAX_PARAMETERS} parameters")
    if sum((array_bytes(p) + 7) // 8 * 8 for p in w.params) > MAX_ARRAY_BYTES:
        raise TableError(f"{w.name}: its arrays need more than {MAX_ARRAY_BYTES} bytes")


# JNI type -> the member of jvalue that carries it
JVALUE = {"jint": "i", "jbyte": "b", "jshort": "s", "jfloat": "f", "jdouble": "d"}


def cpp_argument(p, i):
    """NPP's argument i, from the Java arguments (a) or the converted ones (n)."""
    if not p.null_tested:
        return f"static_cast<{p.ctype}>(a[{i}].{JVALUE[p.jni_type()]})"
    if p.kind == "size":
        return f"n[{i}].size"
    if p.kind == "point":
        return f"n[{i}].point"
    if p.kind == "rect":
        return f"n[{i}].rect"
    if p.kind == "complex":
        return f"n[{i}].{ {'Npp16sc': 'c16s', 'Npp32sc': 'c32s', 'Npp32fc': 'c32f'}[base_type(p.ctype)]}"
    if p.kind == "matrix":
        return f"static_cast<{p.ctype} (*)[{p.counts[1]}]>(n[{i}].p)"
    return f"static_cast<{p.ctype}>(n[{i}].p)"


def cpp_export(w, shapes, traces):
    """The export, its NPP call and its Wrapper; shapes maps a parameter
    table's text to its name, traces the Java types of a trace line's
    arguments to the name of its trace function, both shared within the
    file."""
    check_limits(w)
    ret = {"status": "jint", "typedpointer": "jobject", "none": "void"}[w.result]
    out = ""
    table = ",\n    ".join(cpp_param(w, p) for p in w.params)
    if table not in shapes:
        shapes[table] = f"shape{len(shapes)}"
        out += f"const Param {shapes[table]}[] = {{\n    {table}}};\n"
    shape = shapes[table]
    members = [JVALUE.get(p.jni_type(), "l") for p in w.params]
    signature = "".join(members)
    if signature not in traces:
        traces[signature] = f"trace_{signature}"
        java = "".join(f", traced(a[{i}].{m})" for i, m in enumerate(members))
        out += (f"void {traces[signature]}(const char* format, const jvalue* a)\n{{\n"
                f"    writeLog(format{java});\n}}\n")
    args = ", ".join(cpp_argument(p, i) for i, p in enumerate(w.params))
    if w.result == "status":
        call = f"return static_cast<std::int64_t>(::{w.name}({args}));"
    elif w.result == "typedpointer":
        call = f"return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(::{w.name}({args})));"
    else:
        call = f"::{w.name}({args});\n    return 0;"
    n_unused = "" if any(p.null_tested for p in w.params) else "[[maybe_unused]] "
    a_unused = "" if any(not p.null_tested for p in w.params) else "[[maybe_unused]] "
    params = "".join(f", {p.jni_type()} {p.name}" for p in w.params)
    packs = "".join(f"    a[{i}].{m} = {p.name};\n" for i, (p, m) in enumerate(zip(w.params, members)))
    kinds = "".join(f", Kind::{CORE_KINDS[p.kind]}" for p in w.params)
    runner = {"status": "return call<StatusResult{1}>(env, StatusResult{{}}, W_{0}, &C_{0}, a);",
              "typedpointer": "return call<TypedPointerResult{1}>(env, TypedPointerResult{{&::nppiFree}}, W_{0}, &C_{0}, a);",
              "none": "call<NoResult{1}>(env, NoResult{{}}, W_{0}, &C_{0}, a);"}[w.result].format(w.name, kinds)
    return (f"{out}"
            f"std::int64_t C_{w.name}({a_unused}const jvalue* a, {n_unused}const Native* n)\n{{\n    {call}\n}}\n"
            f"const Wrapper W_{w.name} = {{\"{w.name}\", {shape}, \"{w.trace_format()}\", "
            f"&{traces[signature]}}};\n"
            f"}} // namespace\n\n"
            f"extern \"C\" JNIEXPORT {ret} JNICALL {w.export}(JNIEnv* env, jclass{params})\n{{\n"
            f"    jvalue a[{len(w.params)}];\n{packs}    {runner}\n}}\n\nnamespace {{\n")


def cpp_prototype(w):
    params = ", ".join(p.declarator() for p in w.params) or "void"
    return f"{w.result_ctype} NPP_API {w.name}({params});"


def cpp_stub(w):
    lines = [f"extern \"C\" NPP_STUB_EXPORT {w.result_ctype} NPP_API "
             f"{w.name}({', '.join(p.declarator() for p in w.params) or 'void'})",
             "{"]
    # the quiet mode answers before anything is recorded
    ints = [p.name for p in w.params if p.kind == "int"]
    results = [p.name for p in w.params if p.kind == "result"]
    ptrs = [p.name for p in w.params if p.kind == "pointer"]
    if w.result == "status":
        lines.append("    if (rararu_stub::quiet()) return rararu_stub::quietStatus();")
    elif w.result == "typedpointer":
        lines += ["    if (rararu_stub::quiet()) {",
                  "        std::size_t pitch = 0;",
                  f"        return static_cast<{w.result_ctype}>(rararu_stub::allocateImage({ints[0]}, {ints[1]}, "
                  f"sizeof({base_type(w.result_ctype)}) * {w.variables['CH']}, {results[0]}, &pitch));",
                  "    }"]
    else:
        lines += ["    if (rararu_stub::quiet()) {", f"        rararu_stub::releaseImage({ptrs[0]});",
                  "        return;", "    }"]
    lines.append(f"    rararu_stub::Call call(\"{w.name}\");")
    for p in w.params:
        k, n = p.kind, p.name
        if k in ("pointer",):
            lines.append(f"    call.address(\"{n}\", {n});")
        elif k == "enum":
            lines.append(f"    call.value(\"{n}\", static_cast<int>({n}));")
        elif k in ("step", "int", "byte", "short", "float", "double", "size", "point",
                   "rect", "complex"):
            lines.append(f"    call.value(\"{n}\", {n});")
        elif k in ("values", "complexes"):
            lines.append(f"    call.values(\"{n}\", {n}, {p.counts[0]});")
        elif k == "pointers":
            lines.append(f"    call.addresses(\"{n}\", {n}, {p.counts[0]});")
        elif k == "matrix":
            r, c = p.counts
            lines.append(f"    call.matrix(\"{n}\", &{n}[0][0], {r}, {c});")
        elif k == "result":
            lines.append(f"    call.result(\"{n}\", {n});")
    if w.result == "status":
        lines.append("    return call.status();")
    elif w.result == "typedpointer":
        lines.append(f"    return static_cast<{w.result_ctype}>(call.allocate({ints[0]}, {ints[1]}, "
                     f"sizeof({base_type(w.result_ctype)}) * {w.variables['CH']}, {results[0]}));")
    else:
        lines.append(f"    call.release({ptrs[0]});")
    lines.append("}")
    return "\n".join(lines) + "\n"


# --- the cross-platform driver's call table -----------------------------------


def crosscheck_signature(w):
    ret = {"status": "jint", "typedpointer": "jobject", "none": "void"}[w.result]
    return ret, tuple(p.jni_type() for p in w.params)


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
            base = base_type(p.ctype) if p.kind not in ("pointer", "enum") else ""
            rows.append(f'    {{"{p.name}", Kind::{p.kind.capitalize()}, {{{counts[0]}, {counts[1]}}}, '
                        f'"{p.ctype}", "{base}", "{p.java_type()}"}},')
        src += [f"const Param params{n}[] = {{"] + rows + ["};"]
    src += ["", "} // namespace", "", "const Wrapper wrappers[] = {"]
    for n, w in enumerate(wrappers):
        result = {"status": "Status", "typedpointer": "TypedPointer", "none": "None"}[w.result]
        params = f"params{n}" if w.params else "nullptr"
        src.append(f'    {{"{w.name}", "{w.export}", Result::{result}, {params}, {len(w.params)}, '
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

# bytes of one element NPP uses behind a pointer: its element type's size
# (a pointer's entries are addresses)
ELEMENT_SIZES = {"Npp8u": 1, "Npp8s": 1, "Npp16u": 2, "Npp16s": 2, "Npp32u": 4, "Npp32s": 4,
                 "int": 4, "Npp32f": 4, "float": 4, "Npp64u": 8, "Npp64s": 8, "Npp64f": 8,
                 "double": 8, "Npp16sc": 4, "Npp32sc": 8, "Npp32fc": 8}

NULL_DOC = "Null throws {{@link NullPointerException}} \"Parameter '{name}' is null for {function}\"."
SHORT_DOC = "{@link ArrayIndexOutOfBoundsException} \"Array parameter has insufficient size\""

# One description per kind (a pointer that NPP reads as an array of
# pointers has its own). The fields: decl (NPP's declaration of the
# parameter), ctype, base (its element type), java (the Java type, with its
# article in a_java), as (the C type an int passes as, where it is not int),
# n, rows, cols, uses (what NPP uses behind a pointer), null (the null test),
# short (the exception of a short array), after (what failing after NPP ran
# does beyond the method's answer), example (a byte's or short's bits).
JAVA_PARAM_DOCS = {
    "pointer": "NPP's {{@code {decl}}}: the address any pointer object stands for "
               "(<a href=\"#pointers\">pointer parameters</a>): a device pointer such as a "
               "{{@link TypedPointer}}, {{@code Pointer.to}} a direct or array-backed buffer or a Java "
               "array, or {{@code Pointer.to(NativePointerObject...)}}.{uses} {null}",
    "pointers_in": "NPP's {{@code {decl}}}: an array of addresses, usually "
                   "{{@code Pointer.to(NativePointerObject...)}}, whose native array of the elements' "
                   "addresses NPP gets and whose elements receive their entries back after the call "
                   "(<a href=\"#pointers\">pointer parameters</a>); any other pointer object passes "
                   "the address it stands for.{uses} {null}",
    "step": "NPP's {{@code {decl}}}: a row step in bytes, passed unchanged and never validated.",
    "int": "NPP's {{@code {decl}}}: the {{@code int}} passed unchanged{as}, never validated.",
    "enum": "NPP's {{@code {decl}}}: the {{@code int}} passed as NPP's {{@code {ctype}}} value, with "
            "no range check.",
    "byte": "NPP's {{@code {decl}}}: the {{@code byte}}'s 8 bits as {{@code {ctype}}}{example}.",
    "short": "NPP's {{@code {decl}}}: the {{@code short}}'s 16 bits as {{@code {ctype}}}{example}.",
    "float": "NPP's {{@code {decl}}}: passed unchanged as {{@code {ctype}}}.",
    "double": "NPP's {{@code {decl}}}: passed unchanged as {{@code {ctype}}}.",
    "size": "NPP's {{@code {decl}}}, by value: {{@code width}} and {{@code height}} are read before "
            "the call and passed as they are (not validated), never written back. {null}",
    "point": "NPP's {{@code {decl}}}, by value: {{@code x}} and {{@code y}} are read before the "
             "call and passed as they are, never written back. {null}",
    "rect": "NPP's {{@code {decl}}}, by value: {{@code x}}, {{@code y}}, {{@code width}} and "
            "{{@code height}} are read before the call and passed as they are (not validated), "
            "never written back. {null}",
    "complex": "NPP's {{@code {decl}}}, by value: {{@code re}} and {{@code im}} are read before the "
               "call and set back to the values read after it. {null}",
    "values": "NPP's {{@code {decl}}}, as {a_java} of at least {n} elements: the first {n} "
              "are copied into a native array whose address NPP gets, and copied back into the "
              "Java array after the call (also where NPP only reads them); a shorter array "
              "throws {short}. {null}",
    "complexes": "NPP's {{@code {decl}}}, as {a_java} of at least {n} elements: "
                 "{{@code re}} and {{@code im}} of the first {n} are read into a native array of "
                 "{{@code {base}}} whose address NPP gets, and set back into the objects after the "
                 "call; a shorter array throws {short}, a null element {{@link NullPointerException}} "
                 "\"Input array contains 'null' elements\". {null}",
    "pointers": "NPP's {{@code {decl}}}, as a {{@code NativePointerObject[]}} of at least {n} "
                "elements that carry their addresses, such as device pointers: each element's "
                "{{@code nativePointer}}, plus the byte offset of a {{@link Pointer}}, fills a native "
                "array of {n} addresses whose address NPP gets (an element's buffer or array of "
                "pointers is not looked at); nothing is written back. A shorter array throws "
                "{short}, a null element {{@link NullPointerException}} \"Input array contains "
                "'null' elements\". {null}",
    "matrix": "NPP's {{@code {decl}}}, as {a_java} of at least {rows} rows of at least "
              "{cols} elements: copied row by row into a native {rows} x {cols} matrix whose "
              "address NPP gets, and copied back into the rows after the call; fewer rows or a "
              "shorter row throws {short}, a null row {{@link NullPointerException}} \"Array "
              "contains 'null' elements\". {null}",
    "result": "NPP's {{@code {decl}}}, as {a_java}: NPP gets the address of a native "
              "{{@code {base}}} set to 0, whose value is stored into element 0 after the call (the "
              "other elements are left alone); an empty array throws {short} after NPP ran{after}. "
              "{null}",
}

# What NPP uses behind a pointer: a fixed count (a number, or an int
# parameter), in elements or, for a pointer to pointers, in entries.
USES_DOC = (" NPP uses {count} of {{@code {element}}} ({bytes}) from the address on: {memory} "
            "holding less from its byte offset on throws {{@link IllegalArgumentException}} "
            "\"Parameter '{name}' is too small for {function}\"{entries}; a device address is not "
            "measured.")

# What an answer of the library means, by result kind; and what failing
# after NPP ran adds to it.
JAVA_RETURN_DOCS = {
    "status": "NPP's {@code NppStatus}, unchanged (0 is success, negative values are errors, "
              "positive ones warnings); where a step of the library fails, the native method "
              "answers {@link #BRIDGE_INTERNAL_ERROR} with a Java exception pending, which the call "
              "throws",
    "typedpointer": "a new {@link TypedPointer} holding the device address NPP answered, byte "
                    "offset 0 ({@code getNativePointer()} is 0 where NPP could not allocate); where "
                    "a step of the library fails, null with a Java exception pending, which the "
                    "call throws",
    "none": None,
}
JAVA_AFTER_DOCS = {"status": "", "typedpointer": " (the image NPP allocated is then freed again)",
                   "none": ""}

# The exceptions a call may throw, by the kinds of its parameters.
JAVA_THROWS_DOCS = [
    ("NullPointerException", {"pointer", "size", "point", "rect", "complex", "values", "complexes",
                              "pointers", "matrix", "result"},
     "for a null argument or element, as its parameter says"),
    ("ArrayIndexOutOfBoundsException", {"values", "complexes", "pointers", "matrix", "result"},
     "for an array shorter than its parameter says"),
    ("IllegalArgumentException", {"pointer"},
     "for host memory a pointer object cannot stand for (<a href=\"#pointers\">pointer "
     "parameters</a>)"),
    ("OutOfMemoryError", {"pointer"},
     "where the JVM refuses a reference or the hold of a Java array, or native memory runs out"),
]


def javadoc_text(text):
    """Table text as Javadoc text: HTML's specials escaped, no tag, no end of comment."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("@", "&#64;").replace("*/", "*&#47;"))


# What a byte's or short's bits mean where NPP's type is unsigned.
BITS_EXAMPLES = {"Npp8u": " (-1 is 255)", "Npp16u": " (-1 is 65535)"}


def counted(count, singular, plural):
    return f"{count} {singular if count == 1 else plural}"


def uses_doc(w, p, entries):
    """What NPP uses behind a pointer, for its description."""
    element = p.element_ctype()
    if element.endswith(" const"):
        element = element[:-len(" const")]
    size = 8 if entries else ELEMENT_SIZES[base_type(element)]
    what = ("entry", "entries") if entries else ("element", "elements")
    if p.uses.isdigit():
        count = counted(int(p.uses), *what)
        amount = counted(int(p.uses) * size, "byte", "bytes")
    else:
        count = f"{{@code {p.uses}}} {what[1]}"
        amount = counted(size, "byte", "bytes") + " each"
    return USES_DOC.format(
        count=count, element=element, bytes=amount, name=p.name, function=w.name,
        memory="an array of pointers, a buffer or a Java array" if entries
        else "a buffer, Java array or array of pointers",
        entries=", as does a byte offset into an array of pointers that does not fall on an entry"
        if entries else "")


def java_param_doc(w, p):
    """The description of one parameter: its kind's, with its data."""
    b = base_type(p.ctype) if p.kind not in ("pointer", "enum") else None
    java = p.java_type()
    article = "an" if java[0] in "aeiou" or java.startswith("Npp") else "a"
    fields = {"decl": p.declarator(), "ctype": p.ctype, "base": b, "java": java,
              "a_java": f"{article} {{@code {java}}}",
              "short": SHORT_DOC, "as": "" if p.ctype == "int" else f" as {{@code {p.ctype}}}",
              "null": NULL_DOC.format(name=p.name, function=w.name),
              "after": JAVA_AFTER_DOCS[w.result], "example": BITS_EXAMPLES.get(p.ctype, ""),
              "uses": ""}
    kind = p.kind
    if kind in ("values", "complexes", "pointers"):
        fields["n"] = p.counts[0]
    elif kind == "matrix":
        fields["rows"], fields["cols"] = p.counts
    elif kind == "pointer":
        entries = p.ctype.count("*") > 1
        if entries:
            kind = "pointers_in"
        if p.uses is not None:
            fields["uses"] = uses_doc(w, p, entries)
    return JAVA_PARAM_DOCS[kind].format(**fields)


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
    family = f" ({javadoc_text(w.family)})" if w.family else ""
    out = ["    /**"]
    out += wrap_doc(f"Calls NPP's {{@code {w.name}}}{family}.", "     * ")
    if w.about:
        out += ["     *"] + wrap_doc(f"<p>{javadoc_text(w.about)}</p>", "     * ")
    out.append("     *")
    for p in w.params:
        out += wrap_doc(f"@param {p.name} {java_param_doc(w, p)}", "     * ", "  ")
    ret = JAVA_RETURN_DOCS[w.result]
    if ret:
        out += wrap_doc(f"@return {ret}", "     * ", "  ")
    kinds = {p.kind for p in w.params}
    for name, applies, text in JAVA_THROWS_DOCS:
        if applies & kinds:
            out += wrap_doc(f"@throws {name} {text}", "     * ", "  ")
    out.append("     */")
    return "\n".join(out) + "\n"


def java_method(w):
    ret = {"status": "int", "typedpointer": "TypedPointer", "none": "void"}[w.result]
    params = ", ".join(f"{p.java_type()} {p.name}" for p in w.params)
    return f"{java_method_doc(w)}    public static native {ret} {w.method}({params});\n"



# --- output ------------------------------------------------------------------

def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                os.utime(path)  # newer than the tables, without a rebuild of what uses it
                return
    with open(path, "w") as f:
        f.write(text)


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
}
RESULT_DESCRIPTORS = {"status": "I", "typedpointer": "Lpelora/tavic/TypedPointer;", "none": "V"}


def descriptor(java):
    if java.endswith("[]"):
        return "[" + descriptor(java[:-2])
    return JAVA_DESCRIPTORS[java]


def jni_signature(w):
    """The native method's JNI signature: "(Lpelora/NativePointerObject;I...)I"."""
    return "(" + "".join(descriptor(p.java_type()) for p in w.params) + ")" + RESULT_DESCRIPTORS[w.result]


def generate(out, wrappers):
    header = ["// Generated from the wrapper tables: do not edit.",
              "#pragma once", "#include \"npp_types.h\"", "", "extern \"C\" {"]
    header += [cpp_prototype(w) for w in wrappers]
    header += ["}", ""]
    write_if_changed(os.path.join(out, "include", "npp_functions.h"), "\n".join(header))

    tables = sorted({w.table for w in wrappers})
    for t in tables:
        members = [w for w in wrappers if w.table == t]
        src = ["// Generated from wrappers/" + t + ": do not edit.",
               "#include \"driver.h\"", "#include \"log.h\"", "#include \"npp_functions.h\"", "",
               "#include <cstdint>", "", "using namespace rararu;", "", "namespace {", ""]
        shapes, traces = {}, {}
        src += [cpp_export(w, shapes, traces) for w in members]
        src += ["} // namespace", ""]
        write_if_changed(os.path.join(out, "exports", table_stem(t) + ".cpp"), "\n".join(src))
        stub = ["// Generated from wrappers/" + t + ": do not edit.",
                "#include \"stub_runtime.h\"", "#include \"npp_functions.h\"", ""]
        stub += [cpp_stub(w) for w in members]
        write_if_changed(os.path.join(out, "stub", table_stem(t) + ".cpp"), "\n".join(stub))

    java = [JAVA_HEAD]
    for t in tables:
        java.append(f"\n    // {t}\n")
        java += [java_method(w) for w in wrappers if w.table == t]
    java.append("}\n")
    write_if_changed(os.path.join(out, "java", "pelora", "tavic", "Rararu.java"), "".join(java))

    catalog = ["# name|table|result|params (name:kind[counts]:ctype:javatype[:uses];...)|export|jni signature"
               "|trace format (the text of a C string literal)"]
    for w in wrappers:
        catalog.append(f"{w.name}|{w.table}|{w.result}|" + ";".join(p.catalog() for p in w.params)
                       + f"|{w.export}|{jni_signature(w)}|{w.trace_format()}")
    write_if_changed(os.path.join(out, "catalog.txt"), "\n".join(catalog) + "\n")
    names = ["JNI_OnLoad", "Java_pelora_tavic_Rararu_setLogLevelNative"] + [w.export for w in wrappers]
    write_if_changed(os.path.join(out, "exports.txt"), "\n".join(sorted(names)) + "\n")
    write_if_changed(os.path.join(out, "crosscheck", "calls.cpp"), crosscheck_table(wrappers))
    write_if_changed(os.path.join(out, "tables.txt"),
                     "\n".join(table_stem(t) for t in tables) + "\n")


def main(argv):
    try:
        wrappers = load_all()
    except TableError as e:
        print(f"gen.py: {e}", file=sys.stderr)
        return 1
    if argv[:1] == ["--check"]:
        counts = {}
        for w in wrappers:
            counts[w.table] = counts.get(w.table, 0) + 1
        for t, n in sorted(counts.items()):
            print(f"{n:5d}  {t}")
        print(f"{len(wrappers):5d}  wrappers in all")
        return 0
    if argv[:1] == ["--out"] and len(argv) == 2:
        generate(argv[1], wrappers)
        return 0
    if argv[:1] == ["--tables"]:
        # the table stems, for the build to know its generated file names
        print(";".join(sorted({table_stem(w.table) for w in wrappers})))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
