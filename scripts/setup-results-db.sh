#!/bin/bash
# Creates the results database on a PostgreSQL server, the roles the station services and the
# teachers log in as, and brings the schema to the newest version. Safe to run again: what exists
# is kept, and only the migrations not yet recorded in quorvalen.schema_version are applied, each
# in one transaction.
#
#   scripts/setup-results-db.sh [--upto N] DATABASE
#   /usr/share/quorvalen/setup-results-db.sh DATABASE     (as the package installs it)
#
# The server is the one libpq's environment names (PGHOST, PGPORT, PGUSER; by default the local
# socket): run it as a role that may create roles and databases, e.g. `sudo -u postgres`.
# Set the roles' passwords afterwards (psql: \password quorvalen_writer). --upto N stops after
# migration N.
set -euo pipefail

upto=""
if [[ "${1:-}" == "--upto" ]]; then
  upto="$2"
  shift 2
fi
[[ $# -eq 1 ]] || { echo "usage: $0 [--upto N] DATABASE" >&2; exit 2; }
database="$1"
# Installed, the migrations lie beside the script (/usr/share/quorvalen/); in the source tree in
# db/migrations.
here=$(cd "$(dirname "$0")" && pwd)
if [[ -d "$here/migrations" ]]; then
  migrations="${QV_MIGRATIONS:-$here/migrations}"
else
  migrations="${QV_MIGRATIONS:-$here/../db/migrations}"
fi

psql_on() { psql -X -q -v ON_ERROR_STOP=1 --no-psqlrc -d "$1" "${@:2}"; }

# Roles belong to the server: made once, whichever database is set up first.
psql_on postgres <<'SQL'
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'quorvalen_writer') THEN
    CREATE ROLE quorvalen_writer LOGIN;
  END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'quorvalen_reader') THEN
    CREATE ROLE quorvalen_reader LOGIN;
  END IF;
END $$;
SQL

# psql substitutes variables only in the text it reads, not in -c.
exists=$(printf "SELECT 1 FROM pg_database WHERE datname = :'name';\n" |
  psql_on postgres -At -v name="$database")
if [[ -z "$exists" ]]; then
  printf 'CREATE DATABASE :"name";\n' | psql_on postgres -v name="$database"
fi
# Nobody but the owner and the two roles reaches the results.
printf 'REVOKE ALL ON DATABASE :"name" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"name" TO quorvalen_writer, quorvalen_reader;\n' |
  psql_on postgres -v name="$database"

current=0
if [[ -n $(psql_on "$database" -At -c "SELECT to_regclass('quorvalen.schema_version')") ]]; then
  current=$(psql_on "$database" -At -c "SELECT coalesce(max(version), 0) FROM quorvalen.schema_version")
fi

for file in "$migrations"/[0-9][0-9][0-9][0-9]_*.sql; do
  name=$(basename "$file")
  number=$((10#${name%%_*}))
  [[ -n "$upto" && $number -gt $upto ]] && break
  [[ $number -le $current ]] && continue
  # Two set-ups run at once: the second waits here and then fails on what the first made.
  psql_on "$database" -1 -o /dev/null -c "SELECT pg_advisory_xact_lock(7501)" -f "$file" \
    -c "INSERT INTO quorvalen.schema_version (version) VALUES ($number)"
  echo "applied $name"
done
echo "database $database at schema version $(psql_on "$database" -At \
  -c 'SELECT max(version) FROM quorvalen.schema_version')"
