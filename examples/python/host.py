#!/usr/bin/env python3
"""A fee component host in Python, with nothing but the standard library (ctypes).

    host.py [--prefix DIR] DATABASE

Finds the platform library and the component under DIR (default /usr) as the pkg-config
file there describes them, registers the component into the registry file that
FEELEDGER_REGISTRY names, creates "ADODB.Connection" and opens DATABASE (an SQLite file,
postgresql://USER@HOST:PORT/DBNAME or odbc:CONNECTION-STRING), creates "Feeledger.ClsDll"
and calls InitModule late-bound, which shows the fee list until the user closes it, then
closes the connection. Exits 0 then; 1 with the failing step's HRESULT and description.
"""
import argparse
import ctypes
import glob
import os
import re
import sys
from ctypes import POINTER, byref, c_int32, c_uint16, c_uint32, c_void_p

HRESULT = c_int32
DISP_E_EXCEPTION = 0x80020009
DISPATCH_METHOD = 1
VT_BSTR, VT_DISPATCH, VT_BYREF = 8, 9, 0x4000
CLSCTX_INPROC_SERVER = 1


class GUID(ctypes.Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16), ("Data4", ctypes.c_uint8 * 8)]


# VARIANT, 24 bytes: the type, three reserved words, a 16-byte value at offset 8.
class VARIANT(ctypes.Structure):
    _fields_ = [("vt", c_uint16), ("reserved", c_uint16 * 3), ("value", c_void_p), ("extra", c_void_p)]


class DISPPARAMS(ctypes.Structure):
    _fields_ = [("rgvarg", POINTER(VARIANT)), ("rgdispidNamedArgs", c_void_p),
                ("cArgs", c_uint32), ("cNamedArgs", c_uint32)]


class EXCEPINFO(ctypes.Structure):
    _fields_ = [("wCode", c_uint16), ("wReserved", c_uint16), ("bstrSource", c_void_p),
                ("bstrDescription", c_void_p), ("bstrHelpFile", c_void_p), ("dwHelpContext", c_uint32),
                ("pvReserved", c_void_p), ("pfnDeferredFillIn", c_void_p), ("scode", c_int32)]


assert ctypes.sizeof(VARIANT) == 24 and ctypes.sizeof(DISPPARAMS) == 24 and ctypes.sizeof(EXCEPINFO) == 64

IID_NULL = GUID()
IID_IDispatch = GUID(0x00020400, 0, 0, (ctypes.c_uint8 * 8)(0xC0, 0, 0, 0, 0, 0, 0, 0x46))


class Failure(Exception):
    """A failed step: its name, its HRESULT and the error's description."""


def olestr(text):
    """A zero-terminated UTF-16 copy of text (OLECHAR is 16 bits; Python's wchar_t is not)."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def pkgconfig_variables(prefix):
    """The variables of feeledger-platform.pc under prefix, expanded as pkg-config does."""
    found = glob.glob(os.path.join(prefix, "lib", "*", "pkgconfig", "feeledger-platform.pc")) + \
        glob.glob(os.path.join(prefix, "lib", "pkgconfig", "feeledger-platform.pc"))
    if not found:
        raise Failure("在 %s 下找不到 feeledger-platform.pc" % prefix, 0, "")
    variables = {"pcfiledir": os.path.dirname(found[0])}
    with open(found[0], encoding="utf-8") as pc:
        for line in pc:
            match = re.match(r"^(\w+)=(.*)$", line.strip())
            if match:
                variables[match.group(1)] = re.sub(r"\$\{(\w+)\}", lambda m: variables[m.group(1)],
                                                   match.group(2))
    return variables


class Runtime:
    """The platform library's C functions, with their argument types."""

    def __init__(self, library_path):
        self.lib = ctypes.CDLL(library_path)
        lib = self.lib
        lib.SysAllocStringLen.restype = c_void_p
        lib.SysAllocStringLen.argtypes = [c_void_p, c_uint32]
        lib.SysStringLen.restype = c_uint32
        lib.SysStringLen.argtypes = [c_void_p]
        lib.SysFreeString.argtypes = [c_void_p]
        lib.VariantInit.argtypes = [POINTER(VARIANT)]
        lib.VariantClear.restype = HRESULT
        lib.VariantClear.argtypes = [POINTER(VARIANT)]
        lib.CLSIDFromProgID.restype = HRESULT
        lib.CLSIDFromProgID.argtypes = [c_void_p, POINTER(GUID)]
        lib.CoCreateInstance.restype = HRESULT
        lib.CoCreateInstance.argtypes = [POINTER(GUID), c_void_p, c_uint32, POINTER(GUID), POINTER(c_void_p)]
        lib.GetErrorInfo.restype = HRESULT
        lib.GetErrorInfo.argtypes = [c_uint32, POINTER(c_void_p)]

    def bstr(self, text):
        """A new BSTR holding text; the caller frees it with SysFreeString."""
        units = text.encode("utf-16-le")
        return self.lib.SysAllocStringLen(olestr(text), len(units) // 2)

    def text(self, bstr):
        if not bstr:
            return ""
        raw = ctypes.string_at(bstr, 2 * self.lib.SysStringLen(bstr))
        return raw.decode("utf-16-le")

    def take_text(self, bstr):
        text = self.text(bstr)
        self.lib.SysFreeString(bstr)
        return text

    def error_description(self):
        """The description of this thread's error object (IErrorInfo::GetDescription, entry 5)."""
        info = c_void_p()
        if self.lib.GetErrorInfo(0, byref(info)) != 0 or not info:
            return ""
        description = c_void_p()
        method(info, 5, HRESULT, POINTER(c_void_p))(info, byref(description))
        method(info, 2, c_uint32)(info)
        return self.take_text(description.value)

    def create(self, prog_id):
        clsid = GUID()
        dispatch = c_void_p()
        hr = self.lib.CLSIDFromProgID(olestr(prog_id), byref(clsid))
        if hr == 0:
            hr = self.lib.CoCreateInstance(byref(clsid), None, CLSCTX_INPROC_SERVER, byref(IID_IDispatch),
                                           byref(dispatch))
        if hr != 0:
            raise Failure("创建 %s" % prog_id, hr, self.error_description())
        return dispatch


def method(interface, entry, restype, *argtypes):
    """Entry `entry` of an interface's v-table, called with the interface as its first argument."""
    vtable = ctypes.cast(interface, POINTER(POINTER(c_void_p))).contents
    return ctypes.CFUNCTYPE(restype, c_void_p, *argtypes)(vtable[entry])


def release(interface):
    method(interface, 2, c_uint32)(interface)


def invoke(runtime, dispatch, name, arguments):
    """Calls a method by name through IDispatch (GetIDsOfNames, entry 5; Invoke, entry 6);
    arguments are VARIANTs, given first to last."""
    dispid = c_int32(-1)
    name_text = olestr(name)
    names = (c_void_p * 1)(ctypes.addressof(name_text))
    hr = method(dispatch, 5, HRESULT, POINTER(GUID), POINTER(c_void_p), c_uint32, c_uint32, POINTER(c_int32))(
        dispatch, byref(IID_NULL), names, 1, 0, byref(dispid))
    if hr != 0:
        raise Failure("查找 %s" % name, hr, "")
    reversed_arguments = (VARIANT * max(len(arguments), 1))(*reversed(arguments))
    params = DISPPARAMS(reversed_arguments, None, len(arguments), 0)
    result = VARIANT()
    exception = EXCEPINFO()
    argument_error = c_uint32()
    hr = method(dispatch, 6, HRESULT, c_int32, POINTER(GUID), c_uint32, c_uint16, POINTER(DISPPARAMS),
                POINTER(VARIANT), POINTER(EXCEPINFO), POINTER(c_uint32))(
        dispatch, dispid, byref(IID_NULL), 0, DISPATCH_METHOD, byref(params), byref(result), byref(exception),
        byref(argument_error))
    runtime.lib.VariantClear(byref(result))
    if hr != 0:
        description = ""
        if hr & 0xFFFFFFFF == DISP_E_EXCEPTION:
            runtime.take_text(exception.bstrSource)
            description = runtime.take_text(exception.bstrDescription)
        raise Failure(name, hr, description)


def string_variant(runtime, text):
    return VARIANT(VT_BSTR, (0, 0, 0), runtime.bstr(text), None)


def register_component(runtime, component_path):
    """Runs the component's DllRegisterServer, as a setup program does."""
    component = ctypes.CDLL(component_path)
    component.DllRegisterServer.restype = HRESULT
    hr = component.DllRegisterServer()
    if hr != 0:
        raise Failure("注册组件 %s" % component_path, hr, runtime.error_description())


def run(prefix, database):
    variables = pkgconfig_variables(prefix)
    # The library of the binary interface this host is written against: SONAME version 2.
    runtime = Runtime(os.path.join(variables["libdir"], "libfeeledger_platform.so.2"))
    register_component(runtime, variables["componentlibrary"])
    connection = runtime.create("ADODB.Connection")
    address = string_variant(runtime, database)
    try:
        invoke(runtime, connection, "Open", [address])
        component = runtime.create("Feeledger.ClsDll")
        me_conn = c_void_p(connection.value)
        str_xml = c_void_p(runtime.bstr(""))
        path = string_variant(runtime, "")
        try:
            invoke(runtime, component, "InitModule",
                   [VARIANT(VT_DISPATCH | VT_BYREF, (0, 0, 0), ctypes.addressof(me_conn), None),
                    VARIANT(VT_BSTR | VT_BYREF, (0, 0, 0), ctypes.addressof(str_xml), None), path])
        finally:
            runtime.lib.SysFreeString(str_xml)
            runtime.lib.VariantClear(byref(path))
            release(component)
    finally:
        runtime.lib.VariantClear(byref(address))
        try:
            invoke(runtime, connection, "Close", [])
        finally:
            release(connection)


def main():
    parser = argparse.ArgumentParser(description="在 Python 宿主中显示收费列表")
    parser.add_argument("--prefix", default="/usr", help="安装目录（默认 /usr）")
    parser.add_argument("database", help="数据库：SQLite 文件、postgresql://… 或 odbc:…")
    arguments = parser.parse_args()
    try:
        run(arguments.prefix, arguments.database)
    except Failure as failure:
        step, hr, description = failure.args
        print("host.py：%s 失败（HRESULT 0x%08X）：%s" % (step, hr & 0xFFFFFFFF, description), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
