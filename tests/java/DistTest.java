import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import java.util.jar.Attributes;
import java.util.jar.Manifest;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.xpath.XPath;
import javax.xml.xpath.XPathConstants;
import javax.xml.xpath.XPathFactory;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.w3c.dom.Document;

/**
 * What only a release has, read from the files scripts/dist wrote into dist/: the four jars'
 * entries and manifests, SHA256SUMS, the Maven repository with its checksums and signatures, the
 * POM, the natives' split debug information, and no trace of the checkout it was built in. Each
 * test reports every problem it finds, not just the first.
 */
class DistTest {
    static final String GROUP = "io.github.quendralasvimotek";
    static final String ARTIFACT = "quendralasvimotek";
    static final String SKIPPED = "skipped: no dist/ (scripts/dist makes it)";
    static final Path DIST = Path.of(System.getProperty("quendralasvimotek.test.dist"));
    static final String VERSION = System.getProperty("quendralasvimotek.test.version");
    static final Path CHECKOUT = Path.of(System.getProperty("quendralasvimotek.test.checkout"));
    static final Path LICENSE = Path.of(System.getProperty("quendralasvimotek.test.license"));
    static final String GDB = System.getProperty("quendralasvimotek.test.gdb", "");
    static final List<String> CHECKSUMS = List.of("md5", "sha1", "sha256", "sha512");
    static final String SIGNATURE_START = "-----BEGIN PGP SIGNATURE-----";

    static final String JAR = ARTIFACT + "-" + VERSION + ".jar";
    static final String DEMO = ARTIFACT + "-demo-" + VERSION + ".jar";
    static final String SOURCES = ARTIFACT + "-" + VERSION + "-sources.jar";
    static final String JAVADOC = ARTIFACT + "-" + VERSION + "-javadoc.jar";
    static final String POM = ARTIFACT + "-" + VERSION + ".pom";
    /** What a Maven repository takes, each with a file of each checksum beside it. */
    static final List<String> MAVEN_FILES = List.of(POM, JAR, SOURCES, JAVADOC);
    static final String MAVEN_ARTIFACT_FOLDER = "maven/" + GROUP.replace('.', '/') + "/" + ARTIFACT;
    static final String MAVEN_FOLDER = MAVEN_ARTIFACT_FOLDER + "/" + VERSION;
    /** The artifact's versions, which ranges, LATEST and RELEASE are resolved from. */
    static final String MAVEN_METADATA = MAVEN_ARTIFACT_FOLDER + "/maven-metadata.xml";

    @BeforeAll
    static void distIsThere() {
        if (!Files.isDirectory(DIST)) System.out.println(SKIPPED);
        assumeTrue(Files.isDirectory(DIST), SKIPPED);
        Problems problems = new Problems();
        if (VERSION == null || VERSION.isEmpty()) problems.add("no version (quendralasvimotek.test.version)");
        for (String name : List.of(JAR, DEMO, SOURCES, JAVADOC, POM, "SHA256SUMS")) {
            if (!Files.isRegularFile(DIST.resolve(name))) problems.add("missing " + shown(DIST.resolve(name)));
        }
        problems.check();
    }

    /** A row of platforms.tsv: the platform and the file name of its library. */
    static final class Platform {
        final String name;
        final String library;

        Platform(String name) {
            this.name = name;
            this.library = Fixtures.libraryFile(name);
        }

        @Override
        public String toString() {
            return name;
        }
    }

    static List<Platform> platforms() throws IOException {
        return Fixtures.platformsTable().stream().map(row -> new Platform(row.platform)).collect(Collectors.toList());
    }

    @Test
    void theJarsHoldTheirEntriesAndManifests() throws IOException {
        Problems problems = new Problems();
        byte[] license = Files.readAllBytes(LICENSE);

        // The library jar: manifest first, classes, one native per platform, nothing else.
        try (ZipFile jar = new ZipFile(DIST.resolve(JAR).toFile())) {
            List<String> entries = names(jar);
            if (!entries.isEmpty() && entries.get(0).equals("META-INF/")) entries.remove(0);
            if (entries.isEmpty() || !entries.get(0).equals("META-INF/MANIFEST.MF")) {
                problems.add(JAR + ": manifest is not the first entry");
            }
            Set<String> expected = new TreeSet<>(List.of("META-INF/MANIFEST.MF", "META-INF/LICENSE", "native/platforms.txt"));
            Map<String, String> listed = new TreeMap<>();
            for (Platform platform : platforms()) {
                String name = platform.name + "/" + platform.library;
                expected.add("native/" + name);
                byte[] library = read(jar, "native/" + name);
                if (library != null) listed.put(name, digest("sha256", library) + "  " + name + "\n");
            }
            Set<String> others = entries.stream().filter(name -> !name.endsWith(".class") && !name.endsWith("/"))
                    .collect(Collectors.toCollection(TreeSet::new));
            if (!others.equals(expected)) {
                problems.add(JAR + ": natives differ from the platforms: " + difference(expected, others));
            }
            byte[] index = read(jar, "native/platforms.txt");
            if (index == null || !new String(index, StandardCharsets.UTF_8).equals(String.join("", listed.values()))) {
                problems.add(JAR + ": native/platforms.txt does not list its libraries with their SHA-256");
            }
            // Named through the classes, so that renaming one renames what is looked for.
            for (Class<?> type : List.of(Pelsamorvique.class, PelsamorviqueLoader.class)) {
                if (!entries.contains(type.getName() + ".class")) problems.add(JAR + ": no " + type.getName() + ".class");
            }
            Attributes manifest = manifest(jar);
            if (!"ALL-UNNAMED".equals(manifest.getValue("Enable-Native-Access"))) {
                problems.add(JAR + ": manifest lacks Enable-Native-Access");
            }
            if (!VERSION.equals(manifest.getValue("Implementation-Version"))) {
                problems.add(JAR + ": manifest lacks Implementation-Version: " + VERSION);
            }
        }

        // The demo jar: its own classes; the library comes from the versioned jar beside it.
        try (ZipFile demo = new ZipFile(DIST.resolve(DEMO).toFile())) {
            List<String> entries = names(demo);
            if (!entries.contains("FilterDemo.class")) problems.add("demo jar: no FilterDemo.class");
            List<String> library = entries.stream()
                    .filter(name -> name.startsWith("Pelsamorvique") || name.startsWith("native/"))
                    .collect(Collectors.toList());
            if (!library.isEmpty()) problems.add("demo jar carries the library: " + library);
            Attributes manifest = manifest(demo);
            if (!"FilterDemo".equals(manifest.getValue("Main-Class"))) problems.add("demo jar: no Main-Class: FilterDemo");
            if (!JAR.equals(manifest.getValue("Class-Path"))) problems.add("demo jar: Class-Path does not name " + JAR);
        }

        try (ZipFile sources = new ZipFile(DIST.resolve(SOURCES).toFile());
                ZipFile javadoc = new ZipFile(DIST.resolve(JAVADOC).toFile())) {
            if (sources.getEntry("Pelsamorvique.java") == null) problems.add("sources jar: no Pelsamorvique.java");
            if (sources.getEntry("native/Quendralasvimotek.cpp") == null) {
                problems.add("sources jar: no native/Quendralasvimotek.cpp");
            }
            if (javadoc.getEntry("Pelsamorvique.html") == null) problems.add("javadoc jar: no Pelsamorvique.html");
            Map<ZipFile, String> titles = new LinkedHashMap<>();
            titles.put(sources, "Quendralasvimotek sources");
            titles.put(javadoc, "Quendralasvimotek API documentation");
            titles.forEach((jar, title) -> {
                String name = Path.of(jar.getName()).getFileName().toString();
                Attributes manifest;
                try {
                    manifest = manifest(jar);
                } catch (IOException e) {
                    problems.add(name + ": manifest unreadable: " + e);
                    return;
                }
                if (!title.equals(manifest.getValue("Implementation-Title"))) {
                    problems.add(name + ": manifest title is not '" + title + "'");
                }
                if (!VERSION.equals(manifest.getValue("Implementation-Version"))) {
                    problems.add(name + ": manifest lacks Implementation-Version: " + VERSION);
                }
            });
        }

        // The licence travels with each jar a user runs or reads.
        for (String name : List.of(JAR, DEMO, SOURCES)) {
            try (ZipFile jar = new ZipFile(DIST.resolve(name).toFile())) {
                byte[] carried = read(jar, "META-INF/LICENSE");
                if (carried == null || !Arrays.equals(carried, license)) {
                    problems.add(name + ": META-INF/LICENSE is not the LICENSE");
                }
            }
        }
        problems.check();
        System.out.println("dist check: the jars hold " + ARTIFACT + " " + VERSION + " for " + platforms().size() + " platforms");
    }

    private static final Pattern SUM_LINE = Pattern.compile("([0-9a-f]{64}) [ *](.+)");

    /** Every file is listed and every sum holds; the signatures come later, so they are not listed. */
    @Test
    void sha256SumsListsEveryFileAndEverySumHolds() throws IOException {
        Problems problems = new Problems();
        Set<String> listed = new TreeSet<>();
        boolean verifies = true;
        for (String line : Files.readAllLines(DIST.resolve("SHA256SUMS"), StandardCharsets.UTF_8)) {
            Matcher sum = SUM_LINE.matcher(line);
            if (!sum.matches()) {
                verifies = false;
                problems.add("SHA256SUMS: improperly formatted line: " + line);
                continue;
            }
            listed.add(sum.group(2));
            Path file = DIST.resolve(sum.group(2));
            if (!Files.isRegularFile(file)) {
                verifies = false;
                problems.add("SHA256SUMS: " + sum.group(2) + ": no such file");
            } else if (!digest("sha256", Files.readAllBytes(file)).equals(sum.group(1))) {
                verifies = false;
                problems.add("SHA256SUMS: " + sum.group(2) + ": FAILED");
            }
        }
        if (!verifies) problems.add("SHA256SUMS does not verify");
        Set<String> files = new TreeSet<>();
        for (String name : files(DIST)) {
            if (!name.equals("SHA256SUMS") && !(name.startsWith("maven/") && name.endsWith(".asc"))) files.add(name);
        }
        if (!files.equals(listed)) {
            problems.add("SHA256SUMS does not list exactly the files of dist/: " + difference(files, listed));
        }
        problems.check();
    }

    /**
     * The Maven repository: the release's POM and jars, byte for byte, each with its checksum
     * files (the bare digest, as Maven writes them), and nothing else but the maintainer's
     * signatures of those four.
     */
    @Test
    void theMavenRepositoryHoldsTheReleaseWithItsChecksums() throws IOException {
        Problems problems = new Problems();
        Set<String> expected = new TreeSet<>();
        for (String name : MAVEN_FILES) {
            expected.add(MAVEN_FOLDER + "/" + name);
            for (String algorithm : CHECKSUMS) expected.add(MAVEN_FOLDER + "/" + name + "." + algorithm);
        }
        expected.add(MAVEN_METADATA);
        for (String algorithm : CHECKSUMS) expected.add(MAVEN_METADATA + "." + algorithm);
        List<String> all = files(DIST).stream().filter(name -> name.startsWith("maven/")).collect(Collectors.toList());
        Set<String> held = all.stream().filter(name -> !name.endsWith(".asc")).collect(Collectors.toCollection(TreeSet::new));
        if (!held.equals(expected)) {
            problems.add("dist/maven does not hold exactly the POM, the jars and their checksums in " + MAVEN_FOLDER
                    + "/ and the artifact's maven-metadata.xml: " + difference(expected, held));
        }
        List<String> summed = new ArrayList<>();
        for (String name : MAVEN_FILES) {
            String copy = MAVEN_FOLDER + "/" + name;
            if (!Files.isRegularFile(DIST.resolve(copy))) continue;
            if (!Arrays.equals(Files.readAllBytes(DIST.resolve(copy)), Files.readAllBytes(DIST.resolve(name)))) {
                problems.add("dist/maven: " + name + " differs from dist/" + name);
            }
            summed.add(copy);
        }
        if (Files.isRegularFile(DIST.resolve(MAVEN_METADATA))) summed.add(MAVEN_METADATA);
        for (String name : summed) {
            byte[] bytes = Files.readAllBytes(DIST.resolve(name));
            for (String algorithm : CHECKSUMS) {
                Path sum = DIST.resolve(name + "." + algorithm);
                if (!Files.isRegularFile(sum)) continue;
                if (!Files.readString(sum, StandardCharsets.US_ASCII).equals(digest(algorithm, bytes))) {
                    problems.add("dist/" + name + "." + algorithm + " is not the " + algorithm + " of " + name);
                }
            }
        }
        for (String name : all) {
            if (!name.endsWith(".asc")) continue;
            String signed = name.substring(0, name.length() - ".asc".length());
            if (!signed.startsWith(MAVEN_FOLDER + "/") || !MAVEN_FILES.contains(signed.substring(MAVEN_FOLDER.length() + 1))) {
                problems.add("dist/maven: " + signed + " signs none of the POM and jars");
            }
            List<String> lines = Files.readAllLines(DIST.resolve(name), StandardCharsets.UTF_8);
            if (lines.isEmpty() || !lines.get(0).equals(SIGNATURE_START)) {
                problems.add("dist/maven: " + name + " is no armored signature");
            }
        }
        problems.check();
    }

    /** The artifact's metadata names this release as its one version, the latest and the release. */
    @Test
    void theMavenMetadataListsThisRelease() throws Exception {
        Problems problems = new Problems();
        Document metadata = parse(DIST.resolve(MAVEN_METADATA));
        XPath xpath = XPathFactory.newInstance().newXPath();
        Map<String, String> fields = new LinkedHashMap<>();
        fields.put("groupId", GROUP);
        fields.put("artifactId", ARTIFACT);
        fields.put("versioning/latest", VERSION);
        fields.put("versioning/release", VERSION);
        fields.put("versioning/versions/version", VERSION);
        for (Map.Entry<String, String> field : fields.entrySet()) {
            String value = xpath.evaluate("string(/metadata/" + field.getKey() + ")", metadata);
            if (!value.equals(field.getValue())) {
                problems.add("maven-metadata.xml: " + field.getKey() + " is " + value + ", not " + field.getValue());
            }
        }
        Double versions = (Double) xpath.evaluate("count(/metadata/versioning/versions/version)", metadata, XPathConstants.NUMBER);
        if (versions != 1) problems.add("maven-metadata.xml lists " + versions.intValue() + " versions, not 1");
        if (!xpath.evaluate("string(/metadata/versioning/lastUpdated)", metadata).matches("[0-9]{14}")) {
            problems.add("maven-metadata.xml: lastUpdated is not yyyyMMddHHmmss");
        }
        problems.check();
    }

    /** What Maven Central asks of every POM besides the coordinates. */
    static final List<String> POM_FIELDS = List.of("name", "description", "url", "licenses/license/name",
            "licenses/license/url", "developers/developer/name", "scm/url", "scm/connection", "scm/developerConnection");

    /** The POM: well-formed, this version, no dependencies, and what Maven Central asks. */
    @Test
    void thePomNamesThisReleaseAndWhatMavenCentralAsks() throws Exception {
        Problems problems = new Problems();
        Document pom = parse(DIST.resolve(POM));
        XPath xpath = XPathFactory.newInstance().newXPath();
        String project = "/*[local-name()='project']/";
        Map<String, String> coordinates = new LinkedHashMap<>();
        coordinates.put("version", VERSION);
        coordinates.put("groupId", GROUP);
        coordinates.put("artifactId", ARTIFACT);
        for (Map.Entry<String, String> field : coordinates.entrySet()) {
            String value = xpath.evaluate("string(" + project + local(field.getKey()) + ")", pom);
            if (!value.equals(field.getValue())) problems.add("POM: " + field.getKey() + " is not " + field.getValue());
        }
        String licence = xpath.evaluate("string(" + project + local("licenses/*/name") + ")", pom);
        if (!licence.equals("MIT License")) problems.add("POM: licence is not MIT License");
        Double dependencies = (Double) xpath.evaluate("count(//*[local-name()='dependency'])", pom, XPathConstants.NUMBER);
        if (dependencies != 0) problems.add("POM has dependencies");
        for (String field : POM_FIELDS) {
            if (xpath.evaluate("normalize-space(" + project + local(field) + ")", pom).isEmpty()) {
                problems.add("POM: no " + field);
            }
        }
        String description = xpath.evaluate("string(" + project + local("description") + ")", pom);
        for (Fixtures.PlatformRow row : Fixtures.platformsTable()) {
            if (!description.contains(row.platform)) problems.add("POM: the description does not name " + row.platform);
        }
        problems.check();
    }

    /** A file of dist/ as XML, which has no business with a DTD or outside entities. */
    private static Document parse(Path file) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        factory.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
        try {
            return factory.newDocumentBuilder().parse(file.toFile());
        } catch (org.xml.sax.SAXException e) {
            return fail("dist check: " + DIST.relativize(file) + " is not well-formed XML: " + e.getMessage());
        }
    }

    /** An XPath step list of local names, whatever the namespace: a/b becomes *[local-name()='a']/... */
    private static String local(String path) {
        return Stream.of(path.split("/")).map(step -> step.equals("*") ? step : "*[local-name()='" + step + "']")
                .collect(Collectors.joining("/"));
    }

    @TempDir
    Path tmp;

    /**
     * The natives as shipped: no debug sections, and a .gnu_debuglink naming their debug file in
     * debug/PLATFORM/ with its CRC-32 (on macOS a .dSYM bundle there with the library's UUID); the
     * debug file holds the debug information. Where gdb is at
     * hand, docs/building.md's way to debug works: an extracted copy with its .debug beside it.
     */
    @ParameterizedTest
    @MethodSource("platforms")
    void theNativeShipsWithoutDebugInformationAndLinksItsDebugFile(Platform platform) throws Exception {
        Problems problems = new Problems();
        byte[] library;
        try (ZipFile jar = new ZipFile(DIST.resolve(JAR).toFile())) {
            library = read(jar, "native/" + platform.name + "/" + platform.library);
        }
        // A missing native is the entries' test's finding.
        assumeTrue(library != null, "no native/" + platform.name + "/" + platform.library + " in " + JAR);
        if (platform.name.startsWith("macos-")) {
            macosDebugBundle(platform, library, problems);
            problems.check();
            return;
        }
        String debugName = platform.library + ".debug";
        Path debugFile = DIST.resolve("debug").resolve(platform.name).resolve(debugName);
        if (!Files.isRegularFile(debugFile)) fail("dist check: missing debug/" + platform.name + "/" + debugName);
        byte[] debug = Files.readAllBytes(debugFile);
        String prefix = platform.name + ": ";

        LibraryFile shipped = LibraryFile.of(library);
        List<String> debugSections = shipped.sectionNames().stream().filter(name -> name.contains(".debug_")).collect(Collectors.toList());
        if (!debugSections.isEmpty()) problems.add(prefix + platform.library + " has debug sections: " + debugSections);
        if (!LibraryFile.of(debug).sectionNames().contains(".debug_info")) problems.add(prefix + debugName + " has no .debug_info");
        byte[] link = shipped.contents(".gnu_debuglink");
        if (link == null) {
            problems.add(prefix + platform.library + " has no .gnu_debuglink");
        } else {
            // The file name, NUL, padding to 4 bytes, then the CRC-32 of the debug file.
            int end = 0;
            while (end < link.length && link[end] != 0) end++;
            String named = new String(link, 0, end, StandardCharsets.UTF_8);
            if (!named.equals(debugName)) problems.add(prefix + "debuglink names '" + named + "', not " + debugName);
            CRC32 crc = new CRC32();
            crc.update(debug);
            int crcOffset = ((end + 1) + 3) & ~3;
            if (link.length < crcOffset + 4
                    || (ByteBuffer.wrap(link, crcOffset, 4).order(shipped.order).getInt() & 0xFFFFFFFFL) != crc.getValue()) {
                problems.add(prefix + "debuglink CRC does not match " + debugName);
            }
        }

        if (shipped.format == LibraryFile.Format.ELF && (shipped.machine == 3 || shipped.machine == 62)) {
            if (GDB.isEmpty()) {
                System.out.println(prefix + "no gdb: the debug file's source lines are not tried");
            } else {
                Path copy = Files.createDirectories(tmp.resolve(platform.name)).resolve(platform.library);
                Files.write(copy, library);
                Files.write(copy.resolveSibling(debugName), debug);
                String output = gdbInfoLine(copy);
                if (!Pattern.compile("Line [0-9]* of \".*Quendralasvimotek\\.cpp\"").matcher(output).find()) {
                    problems.add(prefix + "gdb finds no source line for " + platform.library + " with " + debugName
                            + " beside it:\n" + output);
                }
            }
        }
        problems.check();
    }

    /**
     * macOS: the library stripped by its linker (its signature covers the final bytes), and its
     * debug information in a .dSYM bundle in debug/PLATFORM/, which debuggers pair with the library
     * by their LC_UUID.
     */
    private static void macosDebugBundle(Platform platform, byte[] library, Problems problems) throws IOException {
        String prefix = platform.name + ": ";
        String bundle = platform.library + ".dSYM";
        Path contents = DIST.resolve("debug").resolve(platform.name).resolve(bundle).resolve("Contents");
        Path dwarf = contents.resolve("Resources/DWARF").resolve(platform.library);
        if (!Files.isRegularFile(dwarf)) fail("dist check: missing " + shown(dwarf));
        if (!Files.isRegularFile(contents.resolve("Info.plist"))) problems.add(prefix + bundle + " has no Contents/Info.plist");
        LibraryFile shipped = LibraryFile.of(library);
        LibraryFile debug = LibraryFile.of(Files.readAllBytes(dwarf));
        List<String> debugSections = shipped.sectionNames().stream().filter(name -> name.startsWith("__DWARF,")).collect(Collectors.toList());
        if (!debugSections.isEmpty()) problems.add(prefix + platform.library + " has debug sections: " + debugSections);
        if (!debug.sectionNames().contains("__DWARF,__debug_info")) problems.add(prefix + bundle + " has no __DWARF,__debug_info");
        if (shipped.macho.uuid == null || !shipped.macho.uuid.equals(debug.macho.uuid)) {
            problems.add(prefix + bundle + "'s UUID " + debug.macho.uuid + " is not the library's, " + shipped.macho.uuid);
        }
    }

    private static String gdbInfoLine(Path library) throws IOException, InterruptedException {
        Process gdb = new ProcessBuilder(GDB, "-batch", "-nx", "-ex", "info line Java_Pelsamorvique_filterImage",
                library.toString()).redirectErrorStream(true).redirectInput(ProcessBuilder.Redirect.PIPE).start();
        gdb.getOutputStream().close();
        byte[] output;
        try (InputStream in = gdb.getInputStream()) {
            output = in.readAllBytes();
        }
        if (!gdb.waitFor(5, TimeUnit.MINUTES)) {
            gdb.destroyForcibly();
            fail("gdb did not finish on " + library);
        }
        return new String(output, StandardCharsets.UTF_8);
    }

    /**
     * No path of this checkout anywhere, in dist/ or inside its jars: the natives, the debug files,
     * the classes, the javadoc, the POM. The same commit must give the same bytes from any checkout.
     */
    @Test
    void noFileHoldsThePathOfTheCheckout() throws IOException {
        List<byte[]> paths = new ArrayList<>();
        paths.add(CHECKOUT.toString().getBytes(StandardCharsets.UTF_8));
        Path real = CHECKOUT.toRealPath();
        if (!real.equals(CHECKOUT)) paths.add(real.toString().getBytes(StandardCharsets.UTF_8));
        List<String> holding = new ArrayList<>();
        for (String name : files(DIST)) {
            Path file = DIST.resolve(name);
            if (holdsAny(Files.readAllBytes(file), paths)) holding.add(name);
            if (!name.endsWith(".jar")) continue;
            try (ZipFile jar = new ZipFile(file.toFile())) {
                for (ZipEntry entry : Collections.list(jar.entries())) {
                    if (entry.isDirectory()) continue;
                    if (holdsAny(read(jar, entry.getName()), paths)) holding.add(name + "!/" + entry.getName());
                }
            }
        }
        if (!holding.isEmpty()) {
            fail("dist check: the files below hold the path of this checkout (" + CHECKOUT + "):\n  "
                    + String.join("\n  ", holding));
        }
    }

    private static boolean holdsAny(byte[] bytes, List<byte[]> needles) {
        for (byte[] needle : needles) {
            if (indexOf(bytes, needle) >= 0) return true;
        }
        return false;
    }

    static int indexOf(byte[] haystack, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= haystack.length; i++) {
            for (int j = 0; j < needle.length; j++) {
                if (haystack[i + j] != needle[j]) continue outer;
            }
            return i;
        }
        return -1;
    }

    /** The problems one test finds, all reported at once, in the words scripts/dist used. */
    static final class Problems {
        private final List<String> found = new ArrayList<>();

        void add(String problem) {
            found.add(problem);
        }

        void check() {
            if (!found.isEmpty()) {
                fail(found.stream().map(problem -> "dist check: " + problem).collect(Collectors.joining("\n")));
            }
        }
    }

    /** The files under a folder, relative, with / between names, in name order. */
    static List<String> files(Path folder) throws IOException {
        try (Stream<Path> walk = Files.walk(folder)) {
            return walk.filter(Files::isRegularFile)
                    .map(path -> folder.relativize(path).toString().replace('\\', '/'))
                    .sorted().collect(Collectors.toList());
        }
    }

    /** The entries in the order of the central directory, as unzip lists them. */
    static List<String> names(ZipFile zip) {
        return zip.stream().map(ZipEntry::getName).collect(Collectors.toCollection(ArrayList::new));
    }

    static byte[] read(ZipFile zip, String name) throws IOException {
        ZipEntry entry = zip.getEntry(name);
        if (entry == null) return null;
        try (InputStream in = zip.getInputStream(entry)) {
            return in.readAllBytes();
        }
    }

    static Attributes manifest(ZipFile jar) throws IOException {
        byte[] bytes = read(jar, "META-INF/MANIFEST.MF");
        if (bytes == null) return new Attributes();
        return new Manifest(new ByteArrayInputStream(bytes)).getMainAttributes();
    }

    static String digest(String algorithm, byte[] bytes) {
        String name = algorithm.equals("md5") ? "MD5" : "SHA-" + algorithm.substring("sha".length());
        try {
            StringBuilder hex = new StringBuilder();
            for (byte b : MessageDigest.getInstance(name).digest(bytes)) hex.append(String.format("%02x", b));
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new AssertionError(name, e);
        }
    }

    /** What one set has that the other lacks, for a message. */
    static String difference(Set<String> expected, Set<String> actual) {
        Set<String> missing = new TreeSet<>(expected);
        missing.removeAll(actual);
        Set<String> extra = new TreeSet<>(actual);
        extra.removeAll(expected);
        return "missing " + missing + ", unexpected " + extra;
    }

    static String shown(Path path) {
        return path.startsWith(CHECKOUT) ? CHECKOUT.relativize(path).toString() : path.toString();
    }
}
