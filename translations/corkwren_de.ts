<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Backups</name>
    <message>
        <source>This file is no backup of notes: %1</source>
        <translation>Diese Datei ist keine Sicherung von Notizen: %1</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made.</source>
        <translation>Der Ordner %1 kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made private.</source>
        <translation>Der Ordner %1 kann nicht privat gemacht werden.</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>%1 cannot be written.</source>
        <translation>%1 kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The database could not be copied: %1</source>
        <translation>Die Datenbank konnte nicht kopiert werden: %1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Sticky notes on the desktop, kept in sync between devices.</source>
        <translation>Haftnotizen auf dem Schreibtisch, zwischen Geräten abgeglichen.</translation>
    </message>
    <message>
        <source>name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>The window system to run on: xcb (X11) or wayland.</source>
        <translation>Das Fenstersystem, auf dem das Programm läuft: xcb (X11) oder wayland.</translation>
    </message>
    <message>
        <source>folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Where to look for window system plug-ins.</source>
        <translation>Wo nach Plug-ins für Fenstersysteme gesucht wird.</translation>
    </message>
    <message>
        <source>The desktop theme whose dialogs and settings to use.</source>
        <translation>Das Desktop-Thema, dessen Dialoge und Einstellungen benutzt werden.</translation>
    </message>
    <message>
        <source>An input plug-in to load as well.</source>
        <translation>Ein Eingabe-Plug-in, das zusätzlich geladen wird.</translation>
    </message>
    <message>
        <source>display</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>The X server to use instead of $DISPLAY.</source>
        <translation>Der X-Server, der statt $DISPLAY benutzt wird.</translation>
    </message>
    <message>
        <source>The X11 resource name of the windows.</source>
        <translation>Der X11-Ressourcenname der Fenster.</translation>
    </message>
    <message>
        <source>id</source>
        <translation>Kennung</translation>
    </message>
    <message>
        <source>The X11 visual to draw with.</source>
        <translation>Das X11-Visual, mit dem gezeichnet wird.</translation>
    </message>
    <message>
        <source>Menus never grab the mouse and keyboard (for debugging).</source>
        <translation>Menüs übernehmen nie Maus und Tastatur (zur Fehlersuche).</translation>
    </message>
    <message>
        <source>Menus grab the mouse and keyboard even under a debugger.</source>
        <translation>Menüs übernehmen Maus und Tastatur auch unter einem Debugger.</translation>
    </message>
    <message>
        <source>geometry</source>
        <translation>Geometrie</translation>
    </message>
    <message>
        <source>The size and place of the first window, as WIDTHxHEIGHT+X+Y.</source>
        <translation>Größe und Ort des ersten Fensters, als BREITExHÖHE+X+Y.</translation>
    </message>
    <message>
        <source>title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>The title of the first window.</source>
        <translation>Der Titel des ersten Fensters.</translation>
    </message>
    <message>
        <source>file</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>The icon of the windows.</source>
        <translation>Das Symbol der Fenster.</translation>
    </message>
    <message>
        <source>Lays everything out from right to left.</source>
        <translation>Ordnet alles von rechts nach links an.</translation>
    </message>
    <message>
        <source>The session to take part in, as the session manager passes it.</source>
        <translation>Die Sitzung, an der das Programm teilnimmt, wie die Sitzungsverwaltung sie übergibt.</translation>
    </message>
    <message>
        <source>The widget style, for example Fusion.</source>
        <translation>Der Stil der Bedienelemente, zum Beispiel Fusion.</translation>
    </message>
    <message>
        <source>A style sheet for every window.</source>
        <translation>Ein Stylesheet für jedes Fenster.</translation>
    </message>
    <message>
        <source>Prints at the end how many widgets were left (for debugging).</source>
        <translation>Gibt am Ende aus, wie viele Bedienelemente übrig waren (zur Fehlersuche).</translation>
    </message>
    <message>
        <source>Loads Qt&apos;s testability plug-in (for test tools).</source>
        <translation>Lädt Qts Testability-Plug-in (für Testwerkzeuge).</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
    <message>
        <source>Options of Qt and of session managers (each also with two dashes):</source>
        <translation>Optionen von Qt und von Sitzungsverwaltungen (jede auch mit zwei Bindestrichen):</translation>
    </message>
    <message>
        <source>Licence: GNU General Public License, version 3 or later &lt;https://www.gnu.org/licenses/gpl-3.0.html&gt;.</source>
        <translation>Lizenz: GNU General Public License, Version 3 oder später &lt;https://www.gnu.org/licenses/gpl-3.0.html&gt;.</translation>
    </message>
    <message>
        <source>This is free software: you are free to change and share it. There is NO WARRANTY, to the extent permitted by law.</source>
        <translation>Dies ist freie Software: Sie dürfen sie verändern und weitergeben. Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.</translation>
    </message>
    <message>
        <source>Show the list of all notes, starting CorkWren if it is not running.</source>
        <translation>Zeigt die Liste aller Notizen und startet CorkWren, wenn es nicht läuft.</translation>
    </message>
    <message>
        <source>path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>With --import: a file or folder to import notes from.</source>
        <translation>Mit --import: eine Datei oder ein Ordner, aus dem Notizen importiert werden.</translation>
    </message>
    <message>
        <source>[path…]</source>
        <translation>[Pfad…]</translation>
    </message>
    <message>
        <source>Import notes from the files and folders given (of Xpad, Gnote, Tomboy, KNotes, Sticky, a CorkWren export, or text and Markdown files), starting CorkWren if it is not running; without any, show the import dialog.</source>
        <translation>Importiert Notizen aus den angegebenen Dateien und Ordnern (von Xpad, Gnote, Tomboy, KNotes, Sticky, aus einem CorkWren-Export oder aus Text- und Markdown-Dateien) und startet CorkWren, wenn es nicht läuft; ohne Angabe zeigt es den Import-Dialog.</translation>
    </message>
</context>
<context>
    <name>FolderBackend</name>
    <message>
        <source>%1 is a folder where a file should be.</source>
        <translation>%1 ist ein Ordner, wo eine Datei sein sollte.</translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation>Der Ordner %1 existiert nicht.</translation>
    </message>
    <message>
        <source>Could not open the folder %1: %2.</source>
        <translation>Der Ordner %1 konnte nicht geöffnet werden: %2.</translation>
    </message>
    <message>
        <source>%1 is not a folder.</source>
        <translation>%1 ist kein Ordner.</translation>
    </message>
    <message>
        <source>Could not create %1: %2.</source>
        <translation>%1 konnte nicht angelegt werden: %2.</translation>
    </message>
    <message>
        <source>Could not create %1.</source>
        <translation>%1 konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>%1 does not exist.</source>
        <translation>%1 existiert nicht.</translation>
    </message>
    <message>
        <source>Could not read the folder %1: %2.</source>
        <translation>Der Ordner %1 konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>%1 is too large.</source>
        <translation>%1 ist zu groß.</translation>
    </message>
    <message>
        <source>Could not read %1: %2.</source>
        <translation>%1 konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>Could not write %1: the folder %2 does not exist.</source>
        <translation>%1 konnte nicht geschrieben werden: Der Ordner %2 existiert nicht.</translation>
    </message>
    <message>
        <source>Could not write %1: %2.</source>
        <translation>%1 konnte nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Could not write %1.</source>
        <translation>%1 konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>%1 has changed.</source>
        <translation>%1 hat sich geändert.</translation>
    </message>
    <message>
        <source>Could not lock %1: %2.</source>
        <translation>%1 konnte nicht gesperrt werden: %2.</translation>
    </message>
    <message>
        <source>%1 is being written by another device.</source>
        <translation>%1 wird gerade von einem anderen Gerät geschrieben.</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>Could not remove %1: %2.</source>
        <translation>%1 konnte nicht entfernt werden: %2.</translation>
    </message>
    <message>
        <source>The folder %1 is a link. CorkWren does not follow links inside a sync target: put the folder itself in its place.</source>
        <translation>Der Ordner %1 ist ein Link. CorkWren folgt keinen Links innerhalb eines Synchronisierungsziels: Legen Sie den Ordner selbst an die Stelle des Links.</translation>
    </message>
    <message>
        <source>%1 is a link. CorkWren does not follow links inside a sync target: put the file itself in its place or remove the link.</source>
        <translation>%1 ist ein Link. CorkWren folgt keinen Links innerhalb eines Synchronisierungsziels: Legen Sie die Datei selbst an die Stelle des Links oder entfernen Sie den Link.</translation>
    </message>
    <message>
        <source>%1 is not a plain file. Remove it or move it out of the sync target so that CorkWren can sync.</source>
        <translation>%1 ist keine gewöhnliche Datei. Entfernen Sie sie oder verschieben Sie sie aus dem Synchronisierungsziel, damit CorkWren synchronisieren kann.</translation>
    </message>
</context>
<context>
    <name>LoginStart</name>
    <message>
        <source>The Run key of the registry cannot be changed.</source>
        <translation>Der Run-Schlüssel der Registrierung kann nicht geändert werden.</translation>
    </message>
    <message>
        <source>%1 cannot be removed.</source>
        <translation>%1 kann nicht entfernt werden.</translation>
    </message>
    <message>
        <source>The program&apos;s path cannot be written into %1.</source>
        <translation>Der Pfad des Programms kann nicht in %1 geschrieben werden.</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>NoteExport</name>
    <message>
        <source>The folder %1 cannot be made.</source>
        <translation>Der Ordner %1 kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>These notes were exported by a newer CorkWren. Please update this copy.</source>
        <translation>Diese Notizen wurden von einer neueren Version von CorkWren exportiert. Bitte aktualisieren Sie CorkWren auf diesem Gerät.</translation>
    </message>
    <message>
        <source>The file is damaged: it lists no notes.</source>
        <translation>Die Datei ist beschädigt: Sie führt keine Notizen auf.</translation>
    </message>
    <message>
        <source>The file is damaged: a note in it has no text.</source>
        <translation>Die Datei ist beschädigt: Eine Notiz darin hat keinen Text.</translation>
    </message>
</context>
<context>
    <name>NoteImport</name>
    <message>
        <source>The file is not JSON, or it is damaged: %1.</source>
        <translation>Die Datei ist kein JSON, oder sie ist beschädigt: %1.</translation>
    </message>
    <message>
        <source>This link leads nowhere, or round in a circle.</source>
        <translation>Dieser Link führt ins Leere oder im Kreis.</translation>
    </message>
    <message>
        <source>There is no file or folder of this name.</source>
        <translation>Es gibt keine Datei und keinen Ordner dieses Namens.</translation>
    </message>
    <message>
        <source>CorkWren does not know this kind of file. It imports notes of Xpad, Gnote, Tomboy, KNotes and Sticky, its own exports, and text and Markdown files.</source>
        <translation>CorkWren kennt diese Art Datei nicht. Es importiert Notizen von Xpad, Gnote, Tomboy, KNotes und Sticky, seine eigenen Exporte sowie Text- und Markdown-Dateien.</translation>
    </message>
    <message>
        <source>The file declares a document type or entities of its own, which no note has; it is not read.</source>
        <translation>Die Datei deklariert einen Dokumenttyp oder eigene Entitäten, die keine Notiz hat; sie wird nicht gelesen.</translation>
    </message>
    <message>
        <source>The file is XML, but not a note.</source>
        <translation>Die Datei ist XML, aber keine Notiz.</translation>
    </message>
    <message>
        <source>The file ends too early: it is cut short.</source>
        <translation>Die Datei endet zu früh: Sie ist abgeschnitten.</translation>
    </message>
    <message>
        <source>The file is damaged: %1 (line %2).</source>
        <translation>Die Datei ist beschädigt: %1 (Zeile %2).</translation>
    </message>
    <message>
        <source>This folder cannot be read.</source>
        <translation>Dieser Ordner kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The file cannot be opened: %1</source>
        <translation>Die Datei kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>This is not a plain file.</source>
        <translation>Dies ist keine gewöhnliche Datei.</translation>
    </message>
    <message>
        <source>This is a folder, not a file.</source>
        <translation>Dies ist ein Ordner, keine Datei.</translation>
    </message>
    <message>
        <source>The file is larger than %1, more than it can hold as notes.</source>
        <translation>Die Datei ist größer als %1, mehr, als sie an Notizen enthalten kann.</translation>
    </message>
    <message>
        <source>The file cannot be read: %1</source>
        <translation>Die Datei kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>The file holds binary data, not text.</source>
        <translation>Die Datei enthält Binärdaten, keinen Text.</translation>
    </message>
    <message>
        <source>The file is not UTF-8 text (it may be binary data, or text in an older encoding).</source>
        <translation>Die Datei ist kein UTF-8-Text (es können Binärdaten sein oder Text in einer älteren Kodierung).</translation>
    </message>
    <message>
        <source>Only the first %1 files were read.</source>
        <translation>Nur die ersten %1 Dateien wurden gelesen.</translation>
    </message>
    <message>
        <source>This link leads back into a folder that is read already.</source>
        <translation>Dieser Link führt zurück in einen Ordner, der schon gelesen wird.</translation>
    </message>
    <message>
        <source>This folder was read already, through a link to it.</source>
        <translation>Dieser Ordner wurde schon gelesen, über einen Link auf ihn.</translation>
    </message>
    <message>
        <source>This folder lies too deep to be read.</source>
        <translation>Dieser Ordner liegt zu tief, um gelesen zu werden.</translation>
    </message>
    <message>
        <source>The file is JSON, but holds no notes that CorkWren knows.</source>
        <translation>Die Datei ist JSON, enthält aber keine Notizen, die CorkWren kennt.</translation>
    </message>
    <message>
        <source>The file is not an iCalendar file.</source>
        <translation>Die Datei ist keine iCalendar-Datei.</translation>
    </message>
    <message>
        <source>The file goes on after the end of its calendar.</source>
        <translation>Die Datei geht nach dem Ende ihres Kalenders weiter.</translation>
    </message>
    <message>
        <source>The file is damaged: its entries are not nested.</source>
        <translation>Die Datei ist beschädigt: Ihre Einträge sind nicht verschachtelt.</translation>
    </message>
    <message>
        <source>This pad&apos;s settings name no file with its text.</source>
        <translation>Die Einstellungen dieses Zettels nennen keine Datei mit seinem Text.</translation>
    </message>
    <message>
        <source>This pad&apos;s settings name a file outside its folder.</source>
        <translation>Die Einstellungen dieses Zettels nennen eine Datei außerhalb seines Ordners.</translation>
    </message>
</context>
<context>
    <name>SyncEngine</name>
    <message>
        <source>Could not encrypt a note.</source>
        <translation>Eine Notiz konnte nicht verschlüsselt werden.</translation>
    </message>
    <message>
        <source>Another device is upgrading the sync target. Try again shortly.</source>
        <translation>Ein anderes Gerät aktualisiert gerade das Synchronisierungsziel. Bitte versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>Could not write to the sync target.</source>
        <translation>In das Synchronisierungsziel konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The target&apos;s info.json is damaged.</source>
        <translation>Die Datei info.json des Ziels ist beschädigt.</translation>
    </message>
    <message>
        <source>This sync target was set up by a newer CorkWren. Please update this copy.</source>
        <translation>Dieses Synchronisierungsziel wurde mit einer neueren Version von CorkWren eingerichtet. Bitte aktualisieren Sie CorkWren auf diesem Gerät.</translation>
    </message>
    <message>
        <source>Sync needs the encryption password.</source>
        <translation>Für die Synchronisierung wird das Verschlüsselungspasswort benötigt.</translation>
    </message>
    <message>
        <source>Could not set up encryption.</source>
        <translation>Die Verschlüsselung konnte nicht eingerichtet werden.</translation>
    </message>
    <message>
        <source>Could not read the target&apos;s info.json.</source>
        <translation>Die Datei info.json des Ziels konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The sync target wasn&apos;t found. If it is a network folder, check that it is mounted.</source>
        <translation>Das Synchronisierungsziel wurde nicht gefunden. Falls es ein Netzwerkordner ist, prüfen Sie bitte, ob er eingebunden ist.</translation>
    </message>
    <message>
        <source>The target now says it isn&apos;t encrypted, so nothing was synced. Set up sync again if this is expected.</source>
        <translation>Das Ziel gibt jetzt an, nicht verschlüsselt zu sein, daher wurde nichts synchronisiert. Richten Sie die Synchronisierung neu ein, wenn das so beabsichtigt ist.</translation>
    </message>
    <message>
        <source>The sync took too long and was stopped; the server may be answering very slowly. What it finished is kept, and the next sync goes on from there.</source>
        <translation>Die Synchronisierung hat zu lange gedauert und wurde angehalten; vielleicht antwortet der Server sehr langsam. Was sie schon erledigt hat, bleibt erhalten, und die nächste Synchronisierung macht dort weiter.</translation>
    </message>
    <message>
        <source>Some notes could not be saved to the sync target, because their files kept changing there. Sync tries again shortly.</source>
        <translation>Einige Notizen konnten nicht im Ziel gespeichert werden, weil sich ihre Dateien dort immer wieder geändert haben. Die Synchronisierung versucht es gleich noch einmal.</translation>
    </message>
    <message>
        <source>This target was set up with encryption on this device, but it now says it isn&apos;t encrypted, so nothing was written to it. If that is expected, stop syncing on this device first, then set the target up again.</source>
        <translation>Dieses Ziel wurde auf diesem Gerät verschlüsselt eingerichtet, gibt jetzt aber an, nicht verschlüsselt zu sein, daher wurde nichts dorthin geschrieben. Wenn das so beabsichtigt ist, beenden Sie zuerst die Synchronisierung auf diesem Gerät und richten Sie das Ziel dann neu ein.</translation>
    </message>
    <message>
        <source>Some notes could not be saved to the sync target yet, because another device kept it locked while saving its own. Sync tries again shortly.</source>
        <translation>Einige Notizen konnten noch nicht im Ziel gespeichert werden, weil ein anderes Gerät es beim Speichern seiner eigenen Notizen gesperrt hielt. Die Synchronisierung versucht es gleich noch einmal.</translation>
    </message>
    <message>
        <source>The server said it saved some notes but kept their old files, again and again. Sync tries again shortly.</source>
        <translation>Der Server hat das Speichern einiger Notizen gemeldet, aber immer wieder ihre alten Dateien behalten. Die Synchronisierung versucht es gleich noch einmal.</translation>
    </message>
    <message>
        <source>The server did not say whether it can lock files. Try again later.</source>
        <translation>Der Server hat nicht mitgeteilt, ob er Dateien sperren kann. Versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>This server replaces files even when told not to (it ignores If-Match and If-None-Match), and it has no WebDAV locks that keep other writers out. It supports neither conditional writes nor WebDAV locks, so notes could be overwritten. CorkWren won&apos;t sync with it.</source>
        <translation>Dieser Server ersetzt Dateien auch dann, wenn er es nicht soll (er ignoriert If-Match und If-None-Match), und er hat keine WebDAV-Sperren, die andere Schreiber fernhalten. Er unterstützt weder bedingtes Schreiben noch WebDAV-Sperren, daher könnten Notizen überschrieben werden. CorkWren synchronisiert nicht mit ihm.</translation>
    </message>
    <message>
        <source>This server replaces a file even when told to create it only if it doesn&apos;t exist yet (it ignores If-None-Match), and it has no WebDAV locks that keep other writers out. It supports neither conditional writes nor WebDAV locks, so notes could be overwritten. CorkWren won&apos;t sync with it.</source>
        <translation>Dieser Server ersetzt eine Datei auch dann, wenn sie nur angelegt werden soll, falls es sie noch nicht gibt (er ignoriert If-None-Match), und er hat keine WebDAV-Sperren, die andere Schreiber fernhalten. Er unterstützt weder bedingtes Schreiben noch WebDAV-Sperren, daher könnten Notizen überschrieben werden. CorkWren synchronisiert nicht mit ihm.</translation>
    </message>
    <message>
        <source>This server replaces a file even when it changed since this device read it (it ignores If-Match), and it has no WebDAV locks that keep other writers out. It supports neither conditional writes nor WebDAV locks, so notes could be overwritten. CorkWren won&apos;t sync with it.</source>
        <translation>Dieser Server ersetzt eine Datei auch dann, wenn sie sich geändert hat, seit dieses Gerät sie gelesen hat (er ignoriert If-Match), und er hat keine WebDAV-Sperren, die andere Schreiber fernhalten. Er unterstützt weder bedingtes Schreiben noch WebDAV-Sperren, daher könnten Notizen überschrieben werden. CorkWren synchronisiert nicht mit ihm.</translation>
    </message>
    <message>
        <source>Another copy of this computer&apos;s notes database syncs with this target under the same device. Sync stops here until CorkWren is started again.</source>
        <translation>Eine andere Kopie der Notizdatenbank dieses Computers synchronisiert mit diesem Ziel als dasselbe Gerät. Die Synchronisierung hält hier an, bis CorkWren neu gestartet wird.</translation>
    </message>
</context>
<context>
    <name>corkwren::BackgroundPortal</name>
    <message>
        <source>The request was cancelled.</source>
        <translation>Die Anfrage wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The desktop ended the request without an answer.</source>
        <translation>Die Arbeitsumgebung hat die Anfrage ohne Antwort beendet.</translation>
    </message>
</context>
<context>
    <name>corkwren::BackupRestoreDialog</name>
    <message>
        <source>Restore from a backup</source>
        <translation>Aus einer Sicherung wiederherstellen</translation>
    </message>
    <message>
        <source>CorkWren keeps a copy of your notes from each of the last 7 days and from each of the last 4 weeks. Choose a backup to see its notes that are not among today&apos;s. The ticked ones come back as edits, on every synced device; a note that changed since keeps today&apos;s text, and the backup&apos;s opens beside it.</source>
        <translation>CorkWren bewahrt eine Kopie Ihrer Notizen von jedem der letzten 7 Tage und von jeder der letzten 4 Wochen auf. Wählen Sie eine Sicherung, um deren Notizen zu sehen, die unter den heutigen fehlen. Die angehakten kommen als Änderungen zurück, auf jedem synchronisierten Gerät; eine Notiz, die sich seitdem geändert hat, behält den heutigen Text, und der Text der Sicherung öffnet sich daneben.</translation>
    </message>
    <message>
        <source>Backups</source>
        <translation>Sicherungen</translation>
    </message>
    <message>
        <source>Search the backup&apos;s notes</source>
        <translation>Die Notizen der Sicherung durchsuchen</translation>
    </message>
    <message>
        <source>Notes of the backup</source>
        <translation>Notizen der Sicherung</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>There is no backup yet. CorkWren makes one every day while it runs.</source>
        <translation>Es gibt noch keine Sicherung. CorkWren legt jeden Tag, an dem es läuft, eine an.</translation>
    </message>
    <message>
        <source>This backup cannot be read: %1</source>
        <translation>Diese Sicherung kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>The notes could not be read: %1</source>
        <translation>Die Notizen konnten nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Every note of this backup is among today&apos;s notes.</source>
        <translation>Jede Notiz dieser Sicherung ist unter den heutigen Notizen.</translation>
    </message>
    <message numerus="yes">
        <source>Notes of this backup that are not among today&apos;s: %n.</source>
        <translation>
            <numerusform>Notiz dieser Sicherung, die unter den heutigen fehlt: %n.</numerusform>
            <numerusform>Notizen dieser Sicherung, die unter den heutigen fehlen: %n.</numerusform>
        </translation>
    </message>
    <message>
        <source>deleted since</source>
        <translation>seitdem gelöscht</translation>
    </message>
    <message>
        <source>another text today: %1</source>
        <translation>heute mit anderem Text: %1</translation>
    </message>
    <message>
        <source>not on this computer</source>
        <translation>nicht auf diesem Computer</translation>
    </message>
    <message>
        <source>%1
%2, edited %3</source>
        <translation>%1
%2, bearbeitet %3</translation>
    </message>
</context>
<context>
    <name>corkwren::DeletionNotice</name>
    <message>
        <source>Note deleted</source>
        <translation>Notiz gelöscht</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Bring the note back (%1)</source>
        <translation>Die Notiz zurückholen (%1)</translation>
    </message>
</context>
<context>
    <name>corkwren::ExportDialog</name>
    <message>
        <source>Export notes</source>
        <translation>Notizen exportieren</translation>
    </message>
    <message>
        <source>A folder of Markdown files, one for each note</source>
        <translation>Ein Ordner mit Markdown-Dateien, eine für jede Notiz</translation>
    </message>
    <message>
        <source>One JSON file with every note</source>
        <translation>Eine JSON-Datei mit allen Notizen</translation>
    </message>
    <message>
        <source>Export to</source>
        <translation>Exportieren nach</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Notes:</source>
        <translation>Notizen:</translation>
    </message>
    <message>
        <source>As:</source>
        <translation>Als:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>Nach:</translation>
    </message>
    <message numerus="yes">
        <source>All notes (%n)</source>
        <translation>
            <numerusform>Alle Notizen (%n)</numerusform>
            <numerusform>Alle Notizen (%n)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The notes picked in the list (%n)</source>
        <translation>
            <numerusform>Die in der Liste gewählte Notiz (%n)</numerusform>
            <numerusform>Die in der Liste gewählten Notizen (%n)</numerusform>
        </translation>
    </message>
    <message>
        <source>Export notes to a file</source>
        <translation>Notizen in eine Datei exportieren</translation>
    </message>
    <message>
        <source>JSON (*.json)</source>
        <translation>JSON (*.json)</translation>
    </message>
    <message>
        <source>Export notes to a folder</source>
        <translation>Notizen in einen Ordner exportieren</translation>
    </message>
    <message>
        <source>Choose where to export to.</source>
        <translation>Wählen Sie, wohin exportiert werden soll.</translation>
    </message>
    <message>
        <source>The notes could not be read: %1</source>
        <translation>Die Notizen konnten nicht gelesen werden: %1</translation>
    </message>
    <message numerus="yes">
        <source>Notes exported to %1: %n.</source>
        <translation>
            <numerusform>Notiz exportiert nach %1: %n.</numerusform>
            <numerusform>Notizen exportiert nach %1: %n.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The export stopped (notes written: %n): %1</source>
        <translation>
            <numerusform>Der Export wurde abgebrochen (Notiz geschrieben: %n): %1</numerusform>
            <numerusform>Der Export wurde abgebrochen (Notizen geschrieben: %n): %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>corkwren::GlobalShortcut</name>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>not available on this desktop</source>
        <translation>auf diesem Desktop nicht verfügbar</translation>
    </message>
    <message>
        <source>%1, waiting for the desktop</source>
        <translation>%1, wartet auf den Desktop</translation>
    </message>
    <message>
        <source>%1 is in use by another program</source>
        <translation>%1 wird von einem anderen Programm verwendet</translation>
    </message>
    <message>
        <source>%1 cannot be used here</source>
        <translation>%1 lässt sich hier nicht verwenden</translation>
    </message>
    <message>
        <source>New note</source>
        <translation>Neue Notiz</translation>
    </message>
</context>
<context>
    <name>corkwren::ImportDialog</name>
    <message>
        <source>Import notes</source>
        <translation>Notizen importieren</translation>
    </message>
    <message>
        <source>Notes from the files and folders you named:</source>
        <translation>Notizen aus den Dateien und Ordnern, die Sie angegeben haben:</translation>
    </message>
    <message>
        <source>CorkWren found no notes of other programs on this computer. Choose the files or the folder to import from: notes of Xpad, Gnote, Tomboy, KNotes or Sticky, a CorkWren export, or text and Markdown files.</source>
        <translation>CorkWren hat auf diesem Computer keine Notizen anderer Programme gefunden. Wählen Sie die Dateien oder den Ordner, aus denen importiert werden soll: Notizen von Xpad, Gnote, Tomboy, KNotes oder Sticky, einen CorkWren-Export oder Text- und Markdown-Dateien.</translation>
    </message>
    <message>
        <source>CorkWren found notes of these programs on this computer. Each ticked note comes over as a new note; the other program&apos;s files stay as they are.</source>
        <translation>CorkWren hat auf diesem Computer Notizen dieser Programme gefunden. Jede angehakte Notiz kommt als neue Notiz herüber; die Dateien des anderen Programms bleiben, wie sie sind.</translation>
    </message>
    <message>
        <source>Sources of notes</source>
        <translation>Quellen von Notizen</translation>
    </message>
    <message numerus="yes">
        <source>%1, notes: %n</source>
        <translation>
            <numerusform>%1, Notiz: %n</numerusform>
            <numerusform>%1, Notizen: %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>(already in CorkWren: %n)</source>
        <translation>
            <numerusform>(schon in CorkWren: %n)</numerusform>
            <numerusform>(schon in CorkWren: %n)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>files that cannot be read: %n</source>
        <translation>
            <numerusform>Datei, die nicht gelesen werden kann: %n</numerusform>
            <numerusform>Dateien, die nicht gelesen werden können: %n</numerusform>
        </translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation>Dateien hinzufügen…</translation>
    </message>
    <message>
        <source>Add a folder…</source>
        <translation>Einen Ordner hinzufügen…</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>Import notes from files</source>
        <translation>Notizen aus Dateien importieren</translation>
    </message>
    <message>
        <source>Notes (*.note *.ics *.json *.txt *.md *.markdown info-*);;All files (*)</source>
        <translation>Notizen (*.note *.ics *.json *.txt *.md *.markdown info-*);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Import notes from a folder</source>
        <translation>Notizen aus einem Ordner importieren</translation>
    </message>
    <message numerus="yes">
        <source>Notes imported: %n.</source>
        <translation>
            <numerusform>Notiz importiert: %n.</numerusform>
            <numerusform>Notizen importiert: %n.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Notes skipped because their text is in a note already: %n.</source>
        <translation>
            <numerusform>Notiz übersprungen, weil ihr Text schon in einer Notiz steht: %n.</numerusform>
            <numerusform>Notizen übersprungen, weil ihr Text schon in einer Notiz steht: %n.</numerusform>
        </translation>
    </message>
    <message>
        <source>The import stopped: the notes database refused a note (%1).</source>
        <translation>Der Import wurde abgebrochen: Die Notizdatenbank hat eine Notiz abgelehnt (%1).</translation>
    </message>
    <message numerus="yes">
        <source>Files of which nothing was imported: %n.</source>
        <translation>
            <numerusform>Datei, aus der nichts importiert wurde: %n.</numerusform>
            <numerusform>Dateien, aus denen nichts importiert wurde: %n.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>… and %n more.</source>
        <translation>
            <numerusform>… und %n weitere.</numerusform>
            <numerusform>… und %n weitere.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>corkwren::NoteColor</name>
    <message>
        <source>Yellow</source>
        <translation>Gelb</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Pink</source>
        <translation>Rosa</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Lila</translation>
    </message>
</context>
<context>
    <name>corkwren::NoteEditor</name>
    <message>
        <source>Ctrl+click to open the link</source>
        <translation>Strg+Klick öffnet den Link</translation>
    </message>
    <message>
        <source>Open link</source>
        <translation>Link öffnen</translation>
    </message>
    <message>
        <source>Copy link address</source>
        <translation>Linkadresse kopieren</translation>
    </message>
</context>
<context>
    <name>corkwren::NoteListModel</name>
    <message>
        <source>Conflict copy</source>
        <translation>Konfliktkopie</translation>
    </message>
    <message>
        <source>Recently deleted</source>
        <translation>Zuletzt gelöscht</translation>
    </message>
    <message>
        <source>Empty note</source>
        <translation>Leere Notiz</translation>
    </message>
    <message>
        <source>%1, %2, deleted %3</source>
        <translation>%1, %2, gelöscht %3</translation>
    </message>
    <message>
        <source>%1, %2, edited %3</source>
        <translation>%1, %2, bearbeitet %3</translation>
    </message>
    <message>
        <source>, conflict copy</source>
        <translation>, Konfliktkopie</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Pink</source>
        <translation>Rosa</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Lila</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Gelb</translation>
    </message>
    <message>
        <source>just now</source>
        <translation>gerade eben</translation>
    </message>
    <message numerus="yes">
        <source>%n min ago</source>
        <translation>
            <numerusform>vor %n Min.</numerusform>
            <numerusform>vor %n Min.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n h ago</source>
        <translation>
            <numerusform>vor %n Std.</numerusform>
            <numerusform>vor %n Std.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>corkwren::NoteListWindow</name>
    <message>
        <source>All notes</source>
        <translation>Alle Notizen</translation>
    </message>
    <message>
        <source>Search notes</source>
        <translation>Notizen durchsuchen</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <source>1 note</source>
        <translation>1 Notiz</translation>
    </message>
    <message>
        <source>%1 notes</source>
        <translation>%1 Notizen</translation>
    </message>
    <message>
        <source>No note matches “%1”</source>
        <translation>Keine Notiz passt zu „%1“</translation>
    </message>
    <message>
        <source>1 note matches</source>
        <translation>1 Notiz passt</translation>
    </message>
    <message>
        <source>%1 notes match</source>
        <translation>%1 Notizen passen</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exportieren…</translation>
    </message>
    <message>
        <source>Exports the notes picked in the list: pick several with Ctrl or Shift and a click</source>
        <translation>Exportiert die in der Liste gewählten Notizen: Mehrere wählen Sie mit Strg oder Umschalt und einem Klick</translation>
    </message>
</context>
<context>
    <name>corkwren::NoteManager</name>
    <message>
        <source>New note</source>
        <translation>Neue Notiz</translation>
    </message>
    <message>
        <source>Show all notes</source>
        <translation>Alle Notizen anzeigen</translation>
    </message>
    <message>
        <source>Sync now</source>
        <translation>Jetzt synchronisieren</translation>
    </message>
    <message>
        <source>Sync settings…</source>
        <translation>Synchronisierungseinstellungen…</translation>
    </message>
    <message>
        <source>Quit CorkWren</source>
        <translation>CorkWren beenden</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>CorkWren could not change whether it starts at login:
%1</source>
        <translation>CorkWren konnte nicht ändern, ob es bei der Anmeldung startet:
%1</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>Recently deleted</source>
        <translation>Zuletzt gelöscht</translation>
    </message>
    <message>
        <source>The desktop did not allow it.</source>
        <translation>Die Arbeitsumgebung hat es nicht erlaubt.</translation>
    </message>
    <message>
        <source>CorkWren keeps your notes on the desktop from the moment you log in.</source>
        <translation>CorkWren hält Ihre Notizen vom Moment der Anmeldung an auf dem Schreibtisch bereit.</translation>
    </message>
    <message>
        <source>This notes database is also in use on another computer, or it was restored from a backup. So that the two copies never overwrite each other&apos;s edits, CorkWren now syncs it as a new device. Your notes are unchanged.</source>
        <translation>Diese Notizdatenbank wird auch auf einem anderen Computer verwendet, oder sie wurde aus einer Sicherung wiederhergestellt. Damit die beiden Kopien nie gegenseitig ihre Änderungen überschreiben, synchronisiert CorkWren sie jetzt als neues Gerät. Ihre Notizen bleiben unverändert.</translation>
    </message>
    <message>
        <source>This note is too long to sync (%1 of at most %2). Shorten it, and it syncs again.</source>
        <translation>Diese Notiz ist zu lang zum Synchronisieren (%1 von höchstens %2). Kürzen Sie sie, dann wird sie wieder synchronisiert.</translation>
    </message>
    <message>
        <source>All notes</source>
        <translation>Alle Notizen</translation>
    </message>
    <message>
        <source>Hide all notes</source>
        <translation>Alle Notizen ausblenden</translation>
    </message>
    <message>
        <source>%1, the key for a new note, is in use by another program. Choose another one under “Global shortcut…” in the menu.</source>
        <translation>%1, die Taste für eine neue Notiz, wird von einem anderen Programm verwendet. Wählen Sie im Menü unter „Globales Tastenkürzel…“ eine andere.</translation>
    </message>
    <message>
        <source>Global shortcut: %1…</source>
        <translation>Globales Tastenkürzel: %1…</translation>
    </message>
    <message>
        <source>Global shortcut: %1</source>
        <translation>Globales Tastenkürzel: %1</translation>
    </message>
    <message>
        <source>this computer</source>
        <translation>diesem Computer</translation>
    </message>
    <message>
        <source>Import notes…</source>
        <translation>Notizen importieren…</translation>
    </message>
    <message>
        <source>Export notes…</source>
        <translation>Notizen exportieren…</translation>
    </message>
    <message>
        <source>Restore from a backup…</source>
        <translation>Aus einer Sicherung wiederherstellen…</translation>
    </message>
    <message>
        <source>The daily backup failed: %1</source>
        <translation>Die tägliche Sicherung ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Not every note could be restored: %1</source>
        <translation>Nicht jede Notiz konnte wiederhergestellt werden: %1</translation>
    </message>
</context>
<context>
    <name>corkwren::NoteWindow</name>
    <message>
        <source>Write something…</source>
        <translation>Etwas schreiben…</translation>
    </message>
    <message>
        <source>Note text</source>
        <translation>Notiztext</translation>
    </message>
    <message>
        <source>New note</source>
        <translation>Neue Notiz</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Delete note</source>
        <translation>Notiz löschen</translation>
    </message>
    <message>
        <source>Keep both</source>
        <translation>Beide behalten</translation>
    </message>
    <message>
        <source>Both notes stay as they are; only this label goes away.</source>
        <translation>Beide Notizen bleiben, wie sie sind; nur dieser Hinweis verschwindet.</translation>
    </message>
    <message>
        <source>Keep both notes</source>
        <translation>Beide Notizen behalten</translation>
    </message>
    <message>
        <source>Empty note</source>
        <translation>Leere Notiz</translation>
    </message>
    <message>
        <source>Keep on top</source>
        <translation>Immer im Vordergrund</translation>
    </message>
    <message>
        <source>Open link</source>
        <translation>Link öffnen</translation>
    </message>
    <message>
        <source>Keep this one</source>
        <translation>Diese behalten</translation>
    </message>
    <message>
        <source>This version stays as a note of its own and the other one is deleted; Undo brings it back.</source>
        <translation>Diese Fassung bleibt als eigene Notiz, die andere wird gelöscht; „Rückgängig“ holt sie zurück.</translation>
    </message>
    <message>
        <source>Keep this version and delete the other</source>
        <translation>Diese Fassung behalten und die andere löschen</translation>
    </message>
    <message>
        <source>another device</source>
        <translation>einem anderen Gerät</translation>
    </message>
    <message>
        <source>From %1</source>
        <translation>Von %1</translation>
    </message>
    <message>
        <source>From %1, edited %2</source>
        <translation>Von %1, bearbeitet %2</translation>
    </message>
    <message>
        <source>Conflict copy: this note was changed on two devices at once, and the other version is in the note beside it.</source>
        <translation>Konfliktkopie: Diese Notiz wurde auf zwei Geräten zugleich geändert, die andere Fassung steht in der Notiz daneben.</translation>
    </message>
</context>
<context>
    <name>corkwren::ShortcutDialog</name>
    <message>
        <source>Global shortcut</source>
        <translation>Globales Tastenkürzel</translation>
    </message>
    <message>
        <source>A key that makes a new note, with the cursor in it, whatever program you are in.</source>
        <translation>Eine Taste, die eine neue Notiz mit dem Cursor darin anlegt, in welchem Programm Sie auch gerade sind.</translation>
    </message>
    <message>
        <source>Key for a new note</source>
        <translation>Taste für eine neue Notiz</translation>
    </message>
    <message>
        <source>Use %1</source>
        <translation>%1 verwenden</translation>
    </message>
    <message>
        <source>Turn off</source>
        <translation>Ausschalten</translation>
    </message>
    <message>
        <source>Off: no key makes a new note from other programs.</source>
        <translation>Aus: Keine Taste legt aus anderen Programmen eine neue Notiz an.</translation>
    </message>
    <message>
        <source>This desktop offers programs no global shortcuts.</source>
        <translation>Dieser Desktop bietet Programmen keine globalen Tastenkürzel.</translation>
    </message>
    <message>
        <source>%1 makes a new note from any program.</source>
        <translation>%1 legt aus jedem Programm eine neue Notiz an.</translation>
    </message>
    <message>
        <source>Waiting for the desktop to take %1…</source>
        <translation>Warten, bis der Desktop %1 übernimmt…</translation>
    </message>
    <message>
        <source>%1 is in use by another program. Choose another key.</source>
        <translation>%1 wird von einem anderen Programm verwendet. Wählen Sie eine andere Taste.</translation>
    </message>
    <message>
        <source>%1 cannot be used here. Choose another key, with Ctrl or Alt.</source>
        <translation>%1 lässt sich hier nicht verwenden. Wählen Sie eine andere Taste, mit Strg oder Alt.</translation>
    </message>
</context>
<context>
    <name>corkwren::SyncController</name>
    <message>
        <source>CorkWren couldn&apos;t save your sync password to the system keychain.

Keep it in a plain file in CorkWren&apos;s data folder instead? Anyone who can read that file can read your synced notes. If you choose No, sync works until you quit, and asks for the password again next time.</source>
        <translation>CorkWren konnte Ihr Synchronisierungspasswort nicht im Schlüsselbund des Systems speichern.

Soll es stattdessen unverschlüsselt in einer Datei im Datenordner von CorkWren abgelegt werden? Wer diese Datei lesen kann, kann auch Ihre synchronisierten Notizen lesen. Wenn Sie „Nein“ wählen, funktioniert die Synchronisierung bis zum Beenden von CorkWren, und beim nächsten Start wird erneut nach dem Passwort gefragt.</translation>
    </message>
    <message>
        <source>Sync is not set up</source>
        <translation>Synchronisierung ist nicht eingerichtet</translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation>Wird synchronisiert…</translation>
    </message>
    <message>
        <source>Sync needs your password</source>
        <translation>Synchronisierung benötigt Ihr Passwort</translation>
    </message>
    <message>
        <source>Sync failed: %1</source>
        <translation>Synchronisierung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Synced %1 min ago</source>
        <translation>Vor %1 Min. synchronisiert</translation>
    </message>
    <message>
        <source>Synced just now</source>
        <translation>Gerade eben synchronisiert</translation>
    </message>
    <message>
        <source>Not synced yet</source>
        <translation>Noch nicht synchronisiert</translation>
    </message>
    <message>
        <source>, 1 conflict</source>
        <translation>, 1 Konflikt</translation>
    </message>
    <message>
        <source>, %1 conflicts</source>
        <translation>, %1 Konflikte</translation>
    </message>
    <message>
        <source>, 1 unreadable note</source>
        <translation>, 1 unlesbare Notiz</translation>
    </message>
    <message>
        <source>, %1 unreadable notes</source>
        <translation>, %1 unlesbare Notizen</translation>
    </message>
    <message>
        <source>Syncing was stopped before the connection was set up.</source>
        <translation>Die Synchronisierung wurde abgebrochen, bevor die Verbindung hergestellt war.</translation>
    </message>
    <message>
        <source>Could not save the sync settings: %1</source>
        <translation>Die Synchronisierungseinstellungen konnten nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>, 1 note too long to sync (%1 of at most %2)</source>
        <translation>, 1 Notiz zu lang zum Synchronisieren (%1 von höchstens %2)</translation>
    </message>
    <message>
        <source>, %1 notes too long to sync</source>
        <translation>, %1 Notizen zu lang zum Synchronisieren</translation>
    </message>
</context>
<context>
    <name>corkwren::SyncDialog</name>
    <message>
        <source>CorkWren sync</source>
        <translation>CorkWren-Synchronisierung</translation>
    </message>
    <message>
        <source>Folder (a local or network folder, or one kept in sync by another app)</source>
        <translation>Ordner (lokal, im Netzwerk oder von einem anderen Programm synchronisiert)</translation>
    </message>
    <message>
        <source>WebDAV or Nextcloud</source>
        <translation>WebDAV oder Nextcloud</translation>
    </message>
    <message>
        <source>Folder:</source>
        <translation>Ordner:</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Durchsuchen…</translation>
    </message>
    <message>
        <source>Server URL:</source>
        <translation>Server-URL:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Encrypt notes before they leave this computer (recommended)</source>
        <translation>Notizen verschlüsseln, bevor sie diesen Computer verlassen (empfohlen)</translation>
    </message>
    <message>
        <source>Only needed when the target is new</source>
        <translation>Nur bei einem neuen Ziel nötig</translation>
    </message>
    <message>
        <source>Encryption password:</source>
        <translation>Verschlüsselungspasswort:</translation>
    </message>
    <message>
        <source>Confirm password:</source>
        <translation>Passwort bestätigen:</translation>
    </message>
    <message>
        <source>Use the same password on all your devices. &lt;b&gt;If you lose it, your synced notes can&apos;t be recovered&lt;/b&gt;, by anyone.</source>
        <translation>Verwenden Sie auf allen Ihren Geräten dasselbe Passwort. &lt;b&gt;Wenn Sie es verlieren, können Ihre synchronisierten Notizen nicht wiederhergestellt werden&lt;/b&gt; – von niemandem.</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Stop syncing</source>
        <translation>Synchronisierung beenden</translation>
    </message>
    <message>
        <source>Choose the sync folder</source>
        <translation>Synchronisierungsordner auswählen</translation>
    </message>
    <message>
        <source>Enter the server&apos;s full address, starting with https://.</source>
        <translation>Geben Sie die vollständige Adresse des Servers ein, beginnend mit https://.</translation>
    </message>
    <message>
        <source>This address isn&apos;t encrypted (http), so your WebDAV password would be readable on the network. Connect anyway?</source>
        <translation>Diese Adresse ist nicht verschlüsselt (http), daher wäre Ihr WebDAV-Passwort im Netzwerk lesbar. Trotzdem verbinden?</translation>
    </message>
    <message>
        <source>Choose a folder first.</source>
        <translation>Wählen Sie zuerst einen Ordner aus.</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Verbindung wird hergestellt…</translation>
    </message>
    <message>
        <source>Enter the encryption password for this target.</source>
        <translation>Geben Sie das Verschlüsselungspasswort für dieses Ziel ein.</translation>
    </message>
    <message>
        <source>That password doesn&apos;t unlock this target.</source>
        <translation>Mit diesem Passwort lässt sich dieses Ziel nicht entsperren.</translation>
    </message>
    <message>
        <source>This is a new target, and the two passwords don&apos;t match.</source>
        <translation>Dies ist ein neues Ziel, und die beiden Passwörter stimmen nicht überein.</translation>
    </message>
    <message>
        <source>Stop syncing on this device? Your notes stay here, and nothing is removed from the target.</source>
        <translation>Synchronisierung auf diesem Gerät beenden? Ihre Notizen bleiben hier erhalten, und im Ziel wird nichts gelöscht.</translation>
    </message>
    <message>
        <source>Could not stop syncing: %1</source>
        <translation>Die Synchronisierung konnte nicht beendet werden: %1</translation>
    </message>
    <message>
        <source>This target isn&apos;t encrypted: the notes on it, and this device&apos;s notes once it syncs there, can be read by anyone who can read the target. Sync with it without encryption?</source>
        <translation>Dieses Ziel ist nicht verschlüsselt: Die Notizen darauf und, sobald dieses Gerät dorthin synchronisiert, auch seine Notizen kann jeder lesen, der das Ziel lesen kann. Ohne Verschlüsselung damit synchronisieren?</translation>
    </message>
    <message>
        <source>Nothing was set up: this target isn&apos;t encrypted.</source>
        <translation>Es wurde nichts eingerichtet: Dieses Ziel ist nicht verschlüsselt.</translation>
    </message>
    <message>
        <source>Enter the encryption password for this target, then click Connect.</source>
        <translation>Geben Sie das Verschlüsselungspasswort für dieses Ziel ein und klicken Sie dann auf „Verbinden“.</translation>
    </message>
    <message>
        <source>Check the server address, username and password, then click Connect to try again.</source>
        <translation>Prüfen Sie Serveradresse, Benutzername und Passwort und klicken Sie dann auf „Verbinden“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>Check that the folder is there and can be written to, then click Connect to try again.</source>
        <translation>Prüfen Sie, ob der Ordner vorhanden und beschreibbar ist, und klicken Sie dann auf „Verbinden“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>The folder %1 doesn&apos;t exist on the server. Create it, then connect?</source>
        <translation>Der Ordner %1 existiert auf dem Server nicht. Soll er angelegt und dann verbunden werden?</translation>
    </message>
    <message>
        <source>No server named %1 was found. Check the server address.</source>
        <translation>Es wurde kein Server namens %1 gefunden. Prüfen Sie die Serveradresse.</translation>
    </message>
    <message>
        <source>Nothing answers at %1: the server refused the connection. Check the address and its port, and that the server is running.</source>
        <translation>Unter %1 antwortet nichts: Der Server hat die Verbindung abgelehnt. Prüfen Sie die Adresse samt Port und ob der Server läuft.</translation>
    </message>
    <message>
        <source>The server %1 did not answer. Check the address, or try again later.</source>
        <translation>Der Server %1 hat nicht geantwortet. Prüfen Sie die Adresse oder versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>The secure connection to %1 failed, so nothing was sent. If the server has a certificate of its own, this computer has to trust it first. The details are in CorkWren&apos;s log.</source>
        <translation>Die sichere Verbindung zu %1 ist fehlgeschlagen, daher wurde nichts gesendet. Hat der Server ein eigenes Zertifikat, muss dieser Computer ihm zuerst vertrauen. Die Einzelheiten stehen im Protokoll von CorkWren.</translation>
    </message>
    <message>
        <source>This address answers without encryption: try %1</source>
        <translation>Diese Adresse antwortet unverschlüsselt: versuchen Sie %1</translation>
    </message>
    <message>
        <source>The server %1 could not be reached. The details are in CorkWren&apos;s log.</source>
        <translation>Der Server %1 war nicht erreichbar. Die Einzelheiten stehen im Protokoll von CorkWren.</translation>
    </message>
    <message>
        <source>%1 is a web page, not a WebDAV folder. Check the address: on Nextcloud it ends in /remote.php/dav/files/ and your username.</source>
        <translation>%1 ist eine Webseite, kein WebDAV-Ordner. Prüfen Sie die Adresse: Bei Nextcloud endet sie auf /remote.php/dav/files/ und Ihren Benutzernamen.</translation>
    </message>
    <message>
        <source>The folder %1 doesn&apos;t exist on the server. Check the address.</source>
        <translation>Der Ordner %1 existiert auf dem Server nicht. Prüfen Sie die Adresse.</translation>
    </message>
    <message>
        <source>The folder %1 doesn&apos;t exist. Check the path, or that the network share is mounted.</source>
        <translation>Der Ordner %1 existiert nicht. Prüfen Sie den Pfad oder ob die Netzwerkfreigabe eingebunden ist.</translation>
    </message>
    <message>
        <source>The server refused the username or password.</source>
        <translation>Der Server hat den Benutzernamen oder das Passwort abgelehnt.</translation>
    </message>
</context>
<context>
    <name>corkwren::SyncWorker</name>
    <message>
        <source>Could not open the notes database.</source>
        <translation>Die Notizdatenbank konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Sync failed.</source>
        <translation>Synchronisierung fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The sync settings name a kind of target that this version of CorkWren doesn&apos;t know (&quot;%1&quot;). Set up sync again.</source>
        <translation>Die Sync-Einstellungen nennen eine Art von Ziel, die diese Version von CorkWren nicht kennt („%1“). Richten Sie die Synchronisierung neu ein.</translation>
    </message>
</context>
<context>
    <name>corkwren::WebDavBackend</name>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>The file changed on the server.</source>
        <translation>Die Datei wurde auf dem Server geändert.</translation>
    </message>
    <message>
        <source>The server %1 could not be reached: it refused the connection. Check the address and that the server is running.</source>
        <translation>Der Server %1 war nicht erreichbar: Er hat die Verbindung abgelehnt. Prüfen Sie die Adresse und ob der Server läuft.</translation>
    </message>
    <message>
        <source>The server %1 could not be reached: no server of that name was found. Check the address.</source>
        <translation>Der Server %1 war nicht erreichbar: Ein Server dieses Namens wurde nicht gefunden. Prüfen Sie die Adresse.</translation>
    </message>
    <message>
        <source>The server %1 could not be reached: %2</source>
        <translation>Der Server %1 war nicht erreichbar: %2</translation>
    </message>
    <message>
        <source>The server %1 stopped answering. Try again later.</source>
        <translation>Der Server %1 antwortet nicht mehr. Versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>The server %1 closed the connection before it finished answering. Try again later.</source>
        <translation>Der Server %1 hat die Verbindung geschlossen, bevor seine Antwort vollständig war. Versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>The secure connection to %1 failed: %2</source>
        <translation>Die sichere Verbindung zu %1 ist fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>the data is damaged or not in the format the server named (%1).</source>
        <translation>Die Daten sind beschädigt oder nicht im vom Server angegebenen Format (%1).</translation>
    </message>
    <message>
        <source>The server&apos;s answer to %1 could not be decompressed: %2</source>
        <translation>Die Antwort des Servers auf %1 konnte nicht entpackt werden: %2</translation>
    </message>
    <message>
        <source>The connection to %1 failed: %2</source>
        <translation>Die Verbindung zu %1 ist fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>%1 was not sent: the sync took too long.</source>
        <translation>%1 wurde nicht gesendet: Die Synchronisierung hat zu lange gedauert.</translation>
    </message>
    <message>
        <source>%1 was stopped: the sync took too long.</source>
        <translation>%1 wurde angehalten: Die Synchronisierung hat zu lange gedauert.</translation>
    </message>
    <message>
        <source>%1 was stopped: the answer is larger than %2 bytes.</source>
        <translation>%1 wurde angehalten: Die Antwort ist größer als %2 Byte.</translation>
    </message>
    <message>
        <source>The server refused the username or password.</source>
        <translation>Der Server hat den Benutzernamen oder das Passwort abgelehnt.</translation>
    </message>
    <message>
        <source>%1 returned 404.</source>
        <translation>%1 ergab 404.</translation>
    </message>
    <message>
        <source>%1 returned %2.</source>
        <translation>%1 ergab %2.</translation>
    </message>
    <message>
        <source>%1 was refused: the server listed more than %2 entries.</source>
        <translation>%1 wurde abgelehnt: Der Server hat mehr als %2 Einträge aufgelistet.</translation>
    </message>
    <message>
        <source>This doesn&apos;t look like a WebDAV server: %1</source>
        <translation>Das scheint kein WebDAV-Server zu sein: %1</translation>
    </message>
    <message>
        <source>The server&apos;s listing of %1 names nothing in that folder. Check the address of the WebDAV folder.</source>
        <translation>Die Auflistung des Servers für %1 nennt nichts in diesem Ordner. Prüfen Sie die Adresse des WebDAV-Ordners.</translation>
    </message>
    <message>
        <source>The folder %1 was not found on the server (404). Check the address.</source>
        <translation>Der Ordner %1 wurde auf dem Server nicht gefunden (404). Prüfen Sie die Adresse.</translation>
    </message>
    <message>
        <source>This doesn&apos;t look like a WebDAV server (it answered %1).</source>
        <translation>Das scheint kein WebDAV-Server zu sein (er antwortete %1).</translation>
    </message>
    <message>
        <source>%1 is locked by another writer.</source>
        <translation>%1 ist gesperrt, weil gerade ein anderes Gerät oder Programm darauf schreibt.</translation>
    </message>
    <message>
        <source>The server refused %1 (207).</source>
        <translation>Der Server hat %1 abgelehnt (207).</translation>
    </message>
    <message>
        <source>The server locked %1 without a lock token.</source>
        <translation>Der Server hat %1 ohne Sperr-Token gesperrt.</translation>
    </message>
    <message>
        <source>The server answered the upload of %1 with success but stored nothing.</source>
        <translation>Der Server hat das Hochladen von %1 als erfolgreich beantwortet, aber nichts gespeichert.</translation>
    </message>
    <message>
        <source>%1 was not written: the server takes conditional writes as plain ones, and this device does not hold the write lock over it.</source>
        <translation>%1 wurde nicht geschrieben: Der Server behandelt bedingtes Schreiben wie gewöhnliches, und dieses Gerät hält die Schreibsperre darüber nicht.</translation>
    </message>
    <message>
        <source>The server let a write into %1 past its write lock.</source>
        <translation>Der Server hat einen Schreibvorgang in %1 an seiner Schreibsperre vorbeigelassen.</translation>
    </message>
    <message>
        <source>The server refused a write into %1 that carried the lock&apos;s token.</source>
        <translation>Der Server hat einen Schreibvorgang in %1 abgelehnt, der das Token der Sperre mitführte.</translation>
    </message>
    <message>
        <source>This address answers without encryption: try %1</source>
        <translation>Diese Adresse antwortet unverschlüsselt: versuchen Sie %1</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Could not open the notes database:
%1</source>
        <translation>Die Notizdatenbank konnte nicht geöffnet werden:
%1</translation>
    </message>
    <message>
        <source>CorkWren is already running. Look for its icon in the system tray.</source>
        <translation>CorkWren läuft bereits. Das Programmsymbol finden Sie im Infobereich.</translation>
    </message>
    <message>
        <source>The data folder %1 cannot be written.</source>
        <translation>In den Datenordner %1 kann nicht geschrieben werden.</translation>
    </message>
</context>
</TS>
