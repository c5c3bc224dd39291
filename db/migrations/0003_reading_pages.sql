-- The teacher reads the attempts a page at a time, newest first, the attempt id breaking ties of
-- the same end time (thirty stations end in the same second). The filters' indexes carry that
-- whole order, so every page of a filtered reading is one index range, whatever the table's size.
CREATE INDEX attempts_by_group_page ON quorvalen.attempts (group_name, ended_at DESC, attempt_id);
CREATE INDEX attempts_by_base_page ON quorvalen.attempts (base_title, ended_at DESC, attempt_id);
CREATE INDEX attempts_by_station_page ON quorvalen.attempts (station, ended_at DESC, attempt_id);
DROP INDEX quorvalen.attempts_by_group;
DROP INDEX quorvalen.attempts_by_base;
DROP INDEX quorvalen.attempts_by_station;
