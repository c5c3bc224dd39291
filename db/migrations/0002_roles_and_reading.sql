-- Who may do what, and the indexes the teacher's filters page through. The roles themselves are
-- made by the set-up script (they belong to the server, not to this database).
--
-- The services' role may insert and see attempt ids only: ON CONFLICT (attempt_id) ... RETURNING
-- attempt_id needs no more, and a station taken over cannot read or change anyone's scores.
GRANT USAGE ON SCHEMA quorvalen TO quorvalen_writer, quorvalen_reader;
GRANT SELECT ON quorvalen.schema_version TO quorvalen_writer, quorvalen_reader;
GRANT INSERT ON quorvalen.attempts, quorvalen.answers TO quorvalen_writer;
GRANT SELECT (attempt_id) ON quorvalen.attempts TO quorvalen_writer;
GRANT SELECT ON quorvalen.attempts, quorvalen.answers TO quorvalen_reader;

CREATE INDEX attempts_by_end ON quorvalen.attempts (ended_at DESC, attempt_id);
CREATE INDEX attempts_by_group ON quorvalen.attempts (group_name, ended_at DESC);
CREATE INDEX attempts_by_base ON quorvalen.attempts (base_title, ended_at DESC);
CREATE INDEX attempts_by_station ON quorvalen.attempts (station, ended_at DESC);
