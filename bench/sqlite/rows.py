# The same work as rows.mrk with Python's sqlite3 module.
import sqlite3

db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE t (id INTEGER, name TEXT, score REAL)")
batch = [(i, "name" + str(i), i * 0.5) for i in range(1, 1001)]
for _ in range(100):
    with db:
        db.executemany("INSERT INTO t (id, name, score) VALUES (?, ?, ?)", batch)
with db:
    for i in range(1, 100001):
        db.execute("INSERT INTO t (id, name, score) VALUES (?, ?, ?)", (i, "row", 1.5))
print(db.execute("SELECT count(*) FROM t").fetchone()[0])
print(db.execute("SELECT sum(id) FROM t WHERE score > ?", (100,)).fetchone()[0])
cursor = db.execute("SELECT id, name, score FROM t WHERE id <= ? ORDER BY rowid LIMIT 5000", (1000,))
names = [c[0] for c in cursor.description]
page = [dict(zip(names, row)) for row in cursor.fetchall()]
print(len(page))
print(page[4999]["name"])
