-- The results of every station: one row per attempt, keyed by the id the station made at Begin,
-- and one row per question with what the examinee ticked. The set-up script runs each migration
-- in one transaction as the database's owner and records its number in schema_version.
CREATE SCHEMA IF NOT EXISTS quorvalen;

CREATE TABLE quorvalen.schema_version (
    version    integer PRIMARY KEY,
    applied_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE quorvalen.attempts (
    attempt_id   uuid PRIMARY KEY,
    station      text NOT NULL,
    account      text NOT NULL,                -- the station account that took the attempt
    examinee     text NOT NULL,                -- the name typed at registration
    group_name   text NOT NULL,
    base_title   text NOT NULL,
    base_hash    text NOT NULL,                -- of the base file's bytes, tells apart editions
    began_at     timestamptz NOT NULL,
    ended_at     timestamptz,                  -- null while unfinished
    duration_s   integer CHECK (duration_s >= 0),
    score        numeric(5,2) CHECK (score BETWEEN 0 AND 100), -- per cent, as the protocol's
    mark         text,
    result       text,
    exam         boolean NOT NULL,             -- false: a practice attempt
    outage_given_back_s integer NOT NULL DEFAULT 0 CHECK (outage_given_back_s >= 0),
    unfinished   boolean NOT NULL DEFAULT false,
    CHECK (unfinished OR ended_at IS NOT NULL)
);

CREATE TABLE quorvalen.answers (
    attempt_id  uuid NOT NULL REFERENCES quorvalen.attempts (attempt_id),
    question_no integer NOT NULL CHECK (question_no > 0), -- in the order the examinee saw them
    question    text NOT NULL,
    ticks       integer[] NOT NULL,                      -- answer numbers ticked, as the base numbers them
    score       numeric(5,2) NOT NULL CHECK (score BETWEEN 0 AND 100), -- per cent of the question
    PRIMARY KEY (attempt_id, question_no)
);
