# Has PostgreSQL read every literal the SQL-literal writer makes of the
# hostile names and writes what it read into sql_literal.txt beside this
# script; WpiSqlLiteralOracle checks that table.
#
#   python3 tests/wpi/oracle/sql_literal_pg.py build/tests/test_wpi
#
# The writer's literals come from the test program itself
# (WV_SQL_LITERAL_DUMP). A throw-away cluster is made with initdb and
# reached over a unix socket in a temporary directory; run as root, the
# server runs as the user postgres. An escape mode of 1 is a server that
# reads backslashes as escapes: standard_conforming_strings off. Code page
# 1 is client encoding UTF8, 2 GBK; what PostgreSQL read goes back out in
# the client's encoding, as hexadecimal, with convert_to.
import os
import shutil
import subprocess
import sys
import tempfile

ENCODING = {1: 'UTF8', 2: 'GBK'}


def as_server(cmd, **kw):
    if os.geteuid() == 0:
        cmd = ['runuser', '-u', 'postgres', '--'] + cmd
    return subprocess.run(cmd, check=True, **kw)


def main():
    test = os.path.abspath(sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix='wv_pg_')
    os.chmod(work, 0o777)
    dump = os.path.join(work, 'literals.txt')
    env = dict(os.environ, WV_SQL_LITERAL_DUMP=dump)
    subprocess.run([test, '--gtest_filter=WpiSqlLiteralOracle.*'], check=True, env=env,
                   cwd=os.path.dirname(test), stdout=subprocess.DEVNULL)
    data = os.path.join(work, 'data')
    as_server(['initdb', '-D', data, '-E', 'UTF8', '--no-locale', '-A', 'trust'],
              stdout=subprocess.DEVNULL)
    as_server(['pg_ctl', '-D', data, '-w', '-o', f'-k {work} -c listen_addresses=',
               '-l', os.path.join(work, 'log'), 'start'], stdout=subprocess.DEVNULL)
    rows = []
    try:
        with open(dump) as f:
            lines = [line.split() for line in f if line.strip()]
        for name, esc, cp, lit in lines:
            enc = ENCODING[int(cp)]
            sql = (f"SET client_encoding = '{enc}';\n"
                   f"SET standard_conforming_strings = {'off' if esc == '1' else 'on'};\n"
                   "SET escape_string_warning = off;\n").encode()
            sql += b"SELECT encode(convert_to(" + bytes.fromhex(lit) + \
                f", '{enc}'), 'hex');\n".encode()
            path = os.path.join(work, 'q.sql')
            with open(path, 'wb') as q:
                q.write(sql)
            os.chmod(path, 0o644)
            out = as_server(['psql', '-X', '-q', '-At', '-h', work, '-d', 'postgres', '-f', path],
                            capture_output=True).stdout.decode().strip().splitlines()
            read = out[-1] if out and out[-1] else '-'
            rows.append(f'{name} {esc} {cp} {lit} {read}')
    finally:
        as_server(['pg_ctl', '-D', data, '-w', 'stop'], stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(here, 'sql_literal.txt'), 'w') as f:
        f.write('# name, escape mode, code page, the writer\'s literal, what PostgreSQL read\n')
        f.write('# (hexadecimal; made by sql_literal_pg.py)\n')
        for r in rows:
            f.write(r + '\n')


if __name__ == '__main__':
    main()
