# a recording: which machine, when, on what
host sv-db-01
date 2026-12-14T09:30:00Z
recorded windows
windows 6.1
