-- The pristine database: the tables the program relies on and the default settings.
-- Rows keep their insertion order (rowid): the first matching settings row wins, and the first
-- status row is the oldest.
CREATE TABLE tblSettings (
  strAppName TEXT,
  strSection TEXT,
  strKeyName TEXT,
  strValue TEXT
);
CREATE INDEX idxSettingsKey ON tblSettings (strAppName, strSection, strKeyName);

CREATE TABLE tblStatus (
  lngRuntime INTEGER,
  Level INTEGER,
  Message TEXT,
  strModule TEXT
);

CREATE TABLE tblDefaultStrings (
  ID INTEGER,
  String1 TEXT
);
CREATE INDEX idxDefaultStringsId ON tblDefaultStrings (ID);

INSERT INTO tblSettings (strAppName, strSection, strKeyName, strValue) VALUES
  ('Veltrona Zorvo audio Manager', 'Settings', 'AckTimeoutMs', '200'),
  ('Veltrona Zorvo audio Manager', 'Settings', 'MaxRecords', '2000');
