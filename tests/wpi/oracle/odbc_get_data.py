#!/usr/bin/env python3
# Produces odbc_get_data.tsv, the table the get-data tests read: the same
# piecewise reads run through the ODBC driver manager against a real
# database, once, by hand. CI starts no database server and never runs
# this; it reads the committed table.
#
# Needs the Debian packages unixodbc, odbc-postgresql and postgresql. Run
# as root or as a user that may run PostgreSQL:
#
#   python3 tests/wpi/oracle/odbc_get_data.py > tests/wpi/oracle/odbc_get_data.tsv
#
# A throwaway cluster in a temporary directory, listening only on a unix
# socket there, is made, used and removed.
#
# Each line: case, buffer length, call number (from 1), return code,
# indicator (-1 NULL), the bytes the call placed in hexadecimal ('-' none;
# text without its terminator). A sequence ends at 100 (no data), at an
# error, or after buffer length + 4 calls (a one-byte text buffer never
# advances).
import ctypes
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3 = 200, 3
SQL_NTS = -3
SQL_C_CHAR, SQL_C_BINARY, SQL_C_SLONG = 1, -2, 4
SQL_NO_DATA = 100

odbc = ctypes.CDLL('libodbc.so.2')
SQLLEN = ctypes.c_int64
SQLHANDLE = ctypes.c_void_p
odbc.SQLAllocHandle.argtypes = [ctypes.c_short, SQLHANDLE, ctypes.POINTER(SQLHANDLE)]
odbc.SQLSetEnvAttr.argtypes = [SQLHANDLE, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
odbc.SQLDriverConnect.argtypes = [SQLHANDLE, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_short,
                                  ctypes.c_void_p, ctypes.c_short, ctypes.c_void_p,
                                  ctypes.c_ushort]
odbc.SQLExecDirect.argtypes = [SQLHANDLE, ctypes.c_char_p, ctypes.c_int]
odbc.SQLFetch.argtypes = [SQLHANDLE]
odbc.SQLGetData.argtypes = [SQLHANDLE, ctypes.c_ushort, ctypes.c_short, ctypes.c_void_p, SQLLEN,
                            ctypes.POINTER(SQLLEN)]
odbc.SQLMoreResults.argtypes = [SQLHANDLE]
odbc.SQLFreeHandle.argtypes = [ctypes.c_short, SQLHANDLE]
for f in ('SQLAllocHandle', 'SQLSetEnvAttr', 'SQLDriverConnect', 'SQLExecDirect', 'SQLFetch',
          'SQLGetData', 'SQLMoreResults', 'SQLFreeHandle'):
    getattr(odbc, f).restype = ctypes.c_short


def server():
    """A throwaway cluster: (its directory, the socket directory, the port, the stop)."""
    bindir = sorted(glob.glob('/usr/lib/postgresql/*/bin'))[-1]
    top = tempfile.mkdtemp(prefix='odbc-oracle-')
    data, sock = os.path.join(top, 'data'), os.path.join(top, 'sock')
    os.mkdir(sock)
    run_as = []
    if os.geteuid() == 0:
        shutil.chown(top, 'postgres')
        shutil.chown(sock, 'postgres')
        run_as = ['runuser', '-u', 'postgres', '--']
    port = '55432'
    subprocess.run(run_as + [bindir + '/initdb', '-A', 'trust', '-U', 'postgres', '-E', 'UTF8',
                             '--locale=C', '-D', data], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(run_as + [bindir + '/pg_ctl', '-D', data, '-w', '-l',
                             os.path.join(top, 'log'), '-o',
                             "-k %s -p %s -c listen_addresses=''" % (sock, port), 'start'],
                   check=True, stdout=subprocess.DEVNULL)

    def stop():
        subprocess.run(run_as + [bindir + '/pg_ctl', '-D', data, '-w', '-m', 'fast', 'stop'],
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(top, ignore_errors=True)
    return sock, port, stop


def check(rc, what):
    if rc not in (0, 1):
        raise SystemExit('%s failed: %d' % (what, rc))


def main():
    sock, port, stop = server()
    try:
        env, dbc = SQLHANDLE(), SQLHANDLE()
        check(odbc.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(env)), 'env')
        check(odbc.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(SQL_OV_ODBC3), 0),
              'version')
        check(odbc.SQLAllocHandle(SQL_HANDLE_DBC, env, ctypes.byref(dbc)), 'dbc')
        conn = ('DRIVER=%s;Servername=%s;Port=%s;Database=postgres;Username=postgres;'
                % (glob.glob('/usr/lib/*/odbc/psqlodbca.so')[0], sock, port))
        check(odbc.SQLDriverConnect(dbc, None, conn.encode(), SQL_NTS, None, 0, None, 0),
              'connect')

        def stmt(sql):
            h = SQLHANDLE()
            check(odbc.SQLAllocHandle(SQL_HANDLE_STMT, dbc, ctypes.byref(h)), 'stmt')
            check(odbc.SQLExecDirect(h, sql.encode(), SQL_NTS), sql)
            return h

        def pieces(case, sql, ctype, room):
            h = stmt(sql)
            check(odbc.SQLFetch(h), 'fetch')
            for call in range(1, room + 5):
                buf = ctypes.create_string_buffer(b'\xee' * max(room, 1), max(room, 1))
                ind = SQLLEN(99)
                rc = odbc.SQLGetData(h, 1, ctype, buf if room > 0 else None, room,
                                     ctypes.byref(ind))
                placed = b''
                if rc in (0, 1) and ind.value != -1 and room > 0:
                    if ctype == SQL_C_CHAR:
                        placed = buf.raw[:buf.raw.index(b'\0')]
                    elif ctype == SQL_C_BINARY:
                        placed = buf.raw[:min(room, ind.value)]
                    else:
                        placed = buf.raw[:4]
                print('%s\t%d\t%d\t%d\t%d\t%s' % (case, room, call, rc,
                                                  ind.value if rc in (0, 1) else 99,
                                                  placed.hex() or '-'))
                if rc not in (0, 1):
                    break
            odbc.SQLFreeHandle(SQL_HANDLE_STMT, h)

        for room in range(1, 13):
            pieces('text', "select 'abcdefghij'::varchar(10)", SQL_C_CHAR, room)
        for room in range(1, 13):
            pieces('bytes', "select '\\x00010203040506070809'::bytea", SQL_C_BINARY, room)
        pieces('null', 'select null::varchar(10)', SQL_C_CHAR, 10)
        pieces('int', 'select 42::int4', SQL_C_SLONG, 4)

        # Two result sets: the second comes with 0, then no more (100).
        h = stmt('select 1::int4; select 2::int4')
        for n in (1, 2):
            check(odbc.SQLFetch(h), 'fetch')
            v, ind = ctypes.c_int32(0), SQLLEN(0)
            odbc.SQLGetData(h, 1, SQL_C_SLONG, ctypes.byref(v), 4, ctypes.byref(ind))
            rc = odbc.SQLMoreResults(h)
            print('more\t0\t%d\t%d\t%d\t%s' % (n, rc, ind.value,
                                               v.value.to_bytes(4, 'little').hex()))
        odbc.SQLFreeHandle(SQL_HANDLE_STMT, h)
    finally:
        stop()


if __name__ == '__main__':
    sys.exit(main())
