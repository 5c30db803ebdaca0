"""The plug-in's history view in the stand-in player against the loopback
archive: the rows, sorting by the headers, a refill while the view is open,
likes, and replaying a show by a double click.

    python3 tests/win/history_view_test.py WINE_RUN standin-player.exe ml_tapehound.dll

Shares the scenario test's runner (plugin_scenario_test.py) and its needs:
the loopback archive of the ctest fixture and an X display (else xvfb-run).
"""
import os
import re
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plugin_scenario_test as scenario  # noqa: E402
from scenario_common import kinds, windows_path  # noqa: E402

LIKED, LAST_PLAYED, PLAY_COUNT, SHOW_DATE, ARTIST, VENUE, CREDITS = range(7)
LAST_PLAYED_TEXT = re.compile(r"^\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} [AP]M$")


def history_file(folder):
    """The shows of the plug-in's history file, in its order (the order they were first played)."""
    root = ElementTree.parse(os.path.join(folder, "Tapehound", "history.xml")).getroot()
    shows = []
    for element in root.iter("show"):
        shows.append({child.tag: (child.text or "") for child in element})
    return shows


def write_history(folder, shows):
    """Writes the plug-in's history file in folder with the given shows (identifier, artist, venue,
    playcount, lastplayed), in that order of first play; returns folder."""
    os.makedirs(os.path.join(folder, "Tapehound"), exist_ok=True)
    with open(os.path.join(folder, "Tapehound", "history.xml"), "w", encoding="utf-8") as handle:
        handle.write('<?xml version="1.0" encoding="utf-8"?>\n<showHistory version="1.10">\n')
        for show in shows:
            handle.write(f"<show>\n<identifier>{show['identifier']}</identifier>\n<artist>{show['artist']}</artist>\n"
                         f"<venue>{show['venue']}</venue>\n<date>3/14/1981</date>\n<recorded>Jo</recorded>\n"
                         f"<transferred>Sam</transferred>\n<playcount>{show['playcount']}</playcount>\n"
                         f"<lastplayed>{show['lastplayed']}</lastplayed>\n<preference>1</preference>\n</show>\n")
        handle.write("</showHistory>\n")
    return folder


def credits_text(show):
    recorded, transferred = show["recorded"], show["transferred"]
    if recorded and recorded == transferred:
        return recorded
    return f"{recorded or '(unknown)'} / {transferred or '(unknown)'}"


def after(events, line):
    """The events after the script's command `line` (its last occurrence)."""
    starts = [index for index, event in enumerate(events) if event["kind"] == "command" and event["line"] == line]
    return events[starts[-1] + 1:]


def between(events, first, second):
    """The events from the first occurrence of command `first` up to the next command `second`."""
    start = next(index for index, event in enumerate(events)
                 if event["kind"] == "command" and event["line"] == first)
    end = next(index for index, event in enumerate(events)
               if index > start and event["kind"] == "command" and event["line"] == second)
    return events[start + 1:end]


class HistoryViewTest(scenario.PluginScenarioTest):
    def identify(self, rows, shows):
        """The identifier of each row, by its date, artist and venue cells."""
        by_cells = {(show["date"], show["artist"], show["venue"]): show["identifier"] for show in shows}
        self.assertEqual(len(by_cells), len(shows), "the fixture's shows differ in date, artist or venue")
        return [by_cells[(row[SHOW_DATE], row[ARTIST], row[VENUE])] for row in rows]

    def tables_in_venue_order(self, events, shows, count):
        """The run's `history rows` tables (there must be count of them, and
        no error), and each as the indexes in shows of its rows, matched by
        venue."""
        self.assertEqual(kinds(events, "error"), [])
        tables = kinds(events, "history")
        self.assertEqual(len(tables), count)
        index_of_venue = {show["venue"]: index for index, show in enumerate(shows)}
        return tables, [[index_of_venue[row[VENUE]] for row in table["rows"]] for table in tables]

    def test_rows_sorting_likes_and_a_refill_that_keeps_the_users_order(self):
        shot = os.path.join(self.shots_folder(), "history.png")
        events, folder = self.play([
            "open main", "click start", "wait playing 0 60000", "sleep 1000", "click like", "sleep 300",
            "finish-show", "wait playing 0 60000", "sleep 300",
            "open history", "history rows",
            "history click-column 1", "history rows",
            "history click-column 1", "history rows",
            "history click-column 0", "history rows",
            "screenshot " + windows_path(shot),
            # A third show joins while the view is open.
            "finish-show", "wait playing 0 60000", "sleep 1000", "history rows",
            "history click-column 2", "history rows",
            "exit",
        ], warning=False)
        self.assertEqual(kinds(events, "error"), [])
        shows = history_file(folder)
        fetched = [event["url"].rsplit("/", 2)[1] for event in kinds(events, "fetched")]
        self.assertEqual(len(fetched), 3)
        first, second = fetched[:2]
        self.assertNotEqual(first, second)
        tables = kinds(events, "history")
        self.assertEqual(len(tables), 6)
        rows = [table["rows"] for table in tables]
        order = [self.identify(table, shows) for table in rows]
        arrows = [table["arrows"] for table in tables]

        # The new view: the last played first, the arrow down on "Last
        # Played", every cell as the history holds it; the like made in the
        # show panel shows as "liked".
        self.assertEqual(order[0], [second, first])
        self.assertEqual(arrows[0], ["", "down", "", "", "", "", ""])
        by_id = {show["identifier"]: show for show in shows}
        for row, identifier in zip(rows[0], order[0]):
            show = by_id[identifier]
            self.assertEqual(len(row), 7)
            self.assertEqual(row[LIKED], "liked" if identifier == first else "")
            self.assertEqual(show["preference"], "2" if identifier == first else "1")
            self.assertRegex(row[LAST_PLAYED], LAST_PLAYED_TEXT)
            self.assertEqual(row[PLAY_COUNT], "1")
            self.assertEqual(row[CREDITS], credits_text(show))
            self.assertTrue(row[VENUE] and row[SHOW_DATE], row)

        # "Last Played" again: ascending with the arrow up, then down again.
        self.assertEqual((order[1], arrows[1][LAST_PLAYED]), ([first, second], "up"))
        self.assertEqual((order[2], arrows[2][LAST_PLAYED]), ([second, first], "down"))
        # The rose column: liked shows first; only that column has an arrow.
        self.assertEqual(order[3], [first, second])
        self.assertEqual(arrows[3], ["down", "", "", "", "", "", ""])

        # The show added while the view was open is listed, in the order the
        # user chose: liked first, then the others newest first (a refill
        # that toggled "Last Played" would have listed them by time).
        third = fetched[2]
        liked = {show["identifier"] for show in shows if show["preference"] == "2"}
        self.assertEqual(liked, {first})
        expected = sorted(range(len(shows)), key=lambda index: (shows[index]["identifier"] not in liked, -index))
        self.assertEqual(order[4], [shows[index]["identifier"] for index in expected])
        self.assertIn(third, order[4])
        self.assertEqual(arrows[4], ["down", "", "", "", "", "", ""])
        # "Play Count": highest first.
        counts = [int(row[PLAY_COUNT]) for row in rows[5]]
        self.assertEqual(counts, sorted(counts, reverse=True))
        self.assertEqual(arrows[5], ["", "", "down", "", "", "", ""])

        # The screenshot shows the list, not an empty page; the list fills
        # the view (the host's resizing keeps its edges).
        image = self.assert_screenshots(events, [shot])[0]
        self.assert_list_fills_the_view(tables[0])
        # The rose is drawn (image 1 is the red icon): nothing else is red.
        red = [(x, y) for y, row in enumerate(image[2]) for x, (r, g, b) in enumerate(row)
               if r > 150 and g < 90 and b < 120]
        self.assertGreater(len(red), 10, "no rose in the screenshot")
        self.assertLess(max(y for _, y in red) - min(y for _, y in red), 20, "one rose: only the first row is liked")
        self.assertTrue(kinds(events, "skin_window"), "the view asked the library to skin it")

    def assert_list_fills_the_view(self, table):
        left, top, right, bottom = table["list"]
        width, height = table["view"]
        self.assertGreater(width, 400, "the view was placed in the library window")
        self.assertEqual((left, top, right), (0, 0, width), table)
        self.assertLessEqual(height - bottom, 3, "the list reaches the view's bottom (the template's one-unit gap)")
        self.assertGreaterEqual(height - bottom, 0)

    def test_without_the_librarys_skinning_the_list_still_fills_the_view_in_the_skins_colours(self):
        folder = tempfile.mkdtemp(dir=self.state)
        shots = [os.path.join(folder, name + ".png") for name in ("dark", "light")]
        events, _ = self.play(["open history", "history rows", "screenshot " + windows_path(shots[0]),
                               "set skin 1", "history rows", "screenshot " + windows_path(shots[1]), "exit"],
                              warning=False, options=("--no-skinning",))
        self.assertEqual(kinds(events, "error"), [])
        self.assertEqual(kinds(events, "skin_window"), [], "nothing was skinned by the library")
        asked = [event["wparam"] for event in kinds(events, "ipc") if event["code"] == 0x600]
        self.assertIn(32, asked, "the view asked for the resizing functions")
        tables = kinds(events, "history")
        self.assertEqual([table["rows"] for table in tables], [[], []], "an empty history lists nothing")
        for table in tables:
            self.assertTrue(table["exists"])
            self.assert_list_fills_the_view(table)
        # The list's empty area has the skin's item background: black in
        # the default skin, white in the light one.
        for path, colour in zip(shots, ((0, 0, 0), (255, 255, 255))):
            width, height, rows = scenario.read_png(path)
            self.assertEqual(rows[height // 2][width - 60], colour, path)

    def test_double_click_replays_after_the_warning_and_brings_up_the_main_view(self):
        events, folder = self.play([
            "open main", "warning continue", "click start", "wait playing 0 60000",
            "finish-show", "wait playing 0 60000", "sleep 300",
            "open history", "history rows",
            "warning cancel", "history doubleclick 1", "sleep 1500", "history rows", "look",
            "warning continue", "history doubleclick 1", "wait playing 0 60000", "sleep 1000", "look",
            "open history", "history rows",
            "history click-column 2", "history rows",
            "history click-column 2", "history rows",
            "exit",
        ])
        self.assertEqual(kinds(events, "error"), [])
        shows = history_file(folder)
        tables = kinds(events, "history")
        self.assertEqual(len(tables), 5)
        order = [self.identify(table["rows"], shows) for table in tables]
        fetched = [event["url"].rsplit("/", 2)[1] for event in kinds(events, "fetched")]
        first, second = fetched[:2]
        self.assertEqual(order[0], [second, first])

        # Cancelled: nothing fetched, nothing changed, the history view stays.
        cancelled = between(events, "history doubleclick 1", "look")
        self.assertEqual([event["button"] for event in kinds(cancelled, "warning_answered")], ["cancel"])
        self.assertEqual(kinds(cancelled, "fetched"), [])
        self.assertEqual(kinds(cancelled, "view_opened"), [])
        self.assertEqual(order[1], order[0])
        self.assertEqual(tables[1]["rows"], tables[0]["rows"])

        # Continue: the first show streams again and the main view comes up.
        continued = after(events, "warning continue")
        self.assertEqual([event["button"] for event in kinds(continued, "warning_answered")], ["continue"])
        replayed = [event["url"] for event in kinds(continued, "fetched")]
        self.assertEqual(len(replayed), 1)
        self.assertIn("/" + first + "/", replayed[0])
        opened = kinds(continued, "view_opened")
        self.assertTrue(opened, "a view was opened")
        self.assertEqual(opened[0]["title"], "Tapehound")
        self.assertTrue(opened[0]["created"])
        main_view = {control["id"]: control for control in kinds(continued, "view")[0]["controls"]}
        self.assertTrue(main_view[1005]["visible"], "the main view shows Next while streaming")
        self.assertEqual(len(kinds(events, "dialog")), 3, "the warning came for Start and for each double click")

        # The replay counts: the first show was played twice, most recently.
        self.assertEqual(order[2], [first, second])
        self.assertEqual([row[PLAY_COUNT] for row in tables[2]["rows"]], ["2", "1"])
        # "Play Count" twice: highest first, then lowest first.
        self.assertEqual((order[3], tables[3]["arrows"][PLAY_COUNT]), ([first, second], "down"))
        self.assertEqual((order[4], tables[4]["arrows"][PLAY_COUNT]), ([second, first], "up"))
        self.assertEqual(tables[4]["arrows"][LAST_PLAYED], "")


    def test_a_long_history_lists_every_show_in_order_and_a_damaged_row_replays_nothing(self):
        # 10,000 shows in a shuffled order of play, with unique venues to
        # tell the rows apart; then two damaged ones: a count below zero and
        # (played last, so first in the list) a show without an identifier.
        count = 10000
        shows = [{"identifier": f"vo1981-03-14.sbd.{i}", "artist": f"Velvet Orchard {i * 37 % 101}",
                  "venue": f"Harbor Hall {i}", "playcount": 1 + i * 31 % 50,
                  "lastplayed": 1600000000 + (i * 7919 % count) * 60} for i in range(count)]
        shows[5000]["playcount"] = -3
        shows.append({"identifier": "", "artist": "Velvet Orchard", "venue": "Nameless Hall", "playcount": 2,
                      "lastplayed": 1600000000 + count * 60})
        folder = write_history(tempfile.mkdtemp(dir=self.state), shows)
        events, _ = self.play([
            "open history", "history rows",
            "warning continue", "history doubleclick 0", "sleep 1500", "history rows",
            "history click-column 2", "history rows",
            "history click-column 4", "history click-column 4", "history rows",
            "exit",
        ], folder=folder)
        tables, order = self.tables_in_venue_order(events, shows, 4)
        everything = range(len(shows))

        # Every show, the most recently played first; the damaged count
        # shows as none played.
        self.assertEqual(order[0], sorted(everything, key=lambda i: -shows[i]["lastplayed"]))
        self.assertEqual(tables[0]["arrows"], ["", "down", "", "", "", "", ""])
        self.assertEqual(tables[0]["rows"][order[0].index(5000)][PLAY_COUNT], "0")
        self.assertEqual(tables[0]["rows"][1][PLAY_COUNT], str(shows[order[0][1]]["playcount"]))

        # The row without an identifier: no warning, no search, the view
        # stays as it was.
        clicked = between(events, "history doubleclick 0", "history click-column 2")
        self.assertEqual(order[0][0], len(shows) - 1)
        self.assertEqual(kinds(clicked, "dialog"), [])
        self.assertEqual(kinds(clicked, "view_opened"), [])
        self.assertEqual(kinds(clicked, "fetched"), [])
        self.assertEqual(tables[1]["rows"], tables[0]["rows"])

        # The click selected the row; the selection follows its show when
        # the rows are sorted again.
        self.assertEqual(tables[1]["selected"], [0])
        self.assertEqual([order[sort][row] for sort in (2, 3) for row in tables[sort]["selected"]],
                         [len(shows) - 1] * 2)
        # "Play Count": highest first, ties the latest added first; the
        # damaged count with the lowest.
        counts = [max(0, show["playcount"]) for show in shows]
        self.assertEqual(order[2], sorted(everything, key=lambda i: (-counts[i], -i)))
        self.assertEqual(order[2][-1], 5000)
        # "Artist" twice: ascending, by code units.
        self.assertEqual(order[3], sorted(everything, key=lambda i: (shows[i]["artist"], -i)))
        self.assertEqual(tables[3]["arrows"], ["", "", "", "", "up", "", ""])

    def test_header_clicks_follow_the_views_order_whatever_the_headers_arrows_show(self):
        # Three shows: played in the order 0, 1, 2 and counted 1, 3, 2 times.
        shows = [{"identifier": f"vo1981-03-14.sbd.{i}", "artist": "Velvet Orchard", "venue": f"Harbor Hall {i}",
                  "playcount": count, "lastplayed": 1600000000 + i * 60} for i, count in enumerate((1, 3, 2))]
        folder = write_history(tempfile.mkdtemp(dir=self.state), shows)
        # Something other than the view changes the headers' arrows (a host
        # drawing its own header may) before each click.
        events, _ = self.play([
            "open history", "history rows",
            "history set-arrow 1 none", "history click-column 1", "history rows",
            "history set-arrow 2 down", "history click-column 2", "history rows",
            "history set-arrow 2 up", "history click-column 2", "history rows",
            "exit",
        ], folder=folder)
        tables, order = self.tables_in_venue_order(events, shows, 4)
        arrows = [table["arrows"] for table in tables]
        # The new view: the last played first.
        self.assertEqual((order[0], arrows[0]), ([2, 1, 0], ["", "down", "", "", "", "", ""]))
        # "Last Played" was sorted newest first: the click turns it around,
        # although its arrow had gone.
        self.assertEqual((order[1], arrows[1]), ([0, 1, 2], ["", "up", "", "", "", "", ""]))
        # "Play Count" was not sorted: highest first, whatever its arrow
        # claimed; then lowest first, whatever it claimed then.
        self.assertEqual((order[2], arrows[2]), ([1, 2, 0], ["", "", "down", "", "", "", ""]))
        self.assertEqual((order[3], arrows[3]), ([0, 2, 1], ["", "", "up", "", "", "", ""]))


def load_tests(loader, tests, pattern):
    """Only this file's own tests, not the scenario test's that it inherits."""
    suite = unittest.TestSuite()
    for name in loader.getTestCaseNames(HistoryViewTest):
        if name in HistoryViewTest.__dict__:
            suite.addTest(HistoryViewTest(name))
    return suite


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if len(arguments) != 3:
        sys.exit(__doc__)
    scenario.WINE_RUN, scenario.PLAYER, scenario.PLUGIN = arguments
    unittest.main(argv=[sys.argv[0]], verbosity=2)
