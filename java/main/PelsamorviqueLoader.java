import java.io.File;
import java.io.IOException;
import java.net.URL;
import java.nio.file.Path;
import java.nio.file.attribute.UserPrincipal;
import java.security.AccessController;
import java.security.CodeSource;
import java.security.PrivilegedAction;
import java.util.Arrays;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * Loads the native library, in this order: the file named by {@value #LIBRARY_PROPERTY} when it is
 * set; otherwise a private copy of the one this jar carries for the running VM's OS and
 * architecture; {@code System.loadLibrary} only when the jar has none for this platform or
 * {@value #SYSTEM_PROPERTY} is {@code true}. Every failure is an {@link UnsatisfiedLinkError}
 * naming the cause and the places tried.
 *
 * <p>Each class loader that loads {@link Pelsamorvique} runs this once, and the VM lets only one
 * class loader hold a given library file, so every copy gets its own new directory.
 *
 * <p>The mechanics sit beside it, each asked by this class alone or by those below it, never the
 * other way: {@link PelsamorviquePlatform} names the jar's folder for this VM,
 * {@link PelsamorviqueJarEntries} reads the jar's library and the SHA-256 its index lists,
 * {@link PelsamorviquePlaces} holds the places tried and why each was passed over,
 * {@link PelsamorviqueFolders} tells which folders may hold a copy, {@link PelsamorviqueCacheFolder}
 * and {@link PelsamorviqueNoexec} are the cache folder and the noexec probe,
 * {@link PelsamorviqueCopy} makes and checks one copy, and {@link PelsamorviqueStaleCopies} removes
 * those of processes that have ended, by the name {@link PelsamorviqueCopyName} gives them.
 *
 * <p>Java 8: these classes are compiled for release 8, so newer APIs are reached by reflection only.
 * Every top-level class carries the library's name, as users' own classes share the unnamed package.
 */
final class PelsamorviqueLoader {
    static final String LIBRARY = "Quendralasvimotek";
    static final String LIBRARY_PROPERTY = "quendralasvimotek.library";
    static final String SYSTEM_PROPERTY = "quendralasvimotek.useSystemLibrary";
    static final String TMPDIR_PROPERTY = "quendralasvimotek.tmpdir";
    /** The jar's list of the libraries it carries, one a line with its SHA-256, as sha256sum writes them. */
    static final String PLATFORMS = "native/platforms.txt";

    private PelsamorviqueLoader() {}

    static void load() {
        try {
            // Under a security manager only the jar's own permissions count, not those of whoever
            // first touched the class.
            AccessController.doPrivileged((PrivilegedAction<Void>) () -> {
                loadAsGranted();
                return null;
            });
        } catch (UnsatisfiedLinkError e) {
            throw e;
        } catch (RuntimeException e) {
            // No other kind may escape class initialisation: callers catch UnsatisfiedLinkError.
            throw linkError("cannot load " + LIBRARY + ": " + e, e);
        }
    }

    private static void loadAsGranted() {
        boolean useSystem = useSystemLibrary();
        String file = property(LIBRARY_PROPERTY);
        if (file != null) {
            loadFile(file);
        } else if (useSystem) {
            loadSystem(SYSTEM_PROPERTY + "=true");
        } else {
            loadFromJar();
        }
    }

    /** true or false in any case, or unset or empty; anything else may be meant either way, so it is refused. */
    private static boolean useSystemLibrary() {
        String value = property(SYSTEM_PROPERTY);
        if (value == null || value.equalsIgnoreCase("false")) return false;
        if (value.equalsIgnoreCase("true")) return true;
        throw linkError("cannot load " + LIBRARY + ": " + SYSTEM_PROPERTY + " is \"" + value
                + "\", neither true nor false (no place tried)", null);
    }

    private static String property(String name) {
        String value = System.getProperty(name);
        return value == null || value.isEmpty() ? null : value;
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        if (cause != null) error.initCause(cause);
        return error;
    }

    private static void loadFile(String name) {
        File file = new File(name).getAbsoluteFile();
        String path = file.getPath();
        String intro = "cannot load " + LIBRARY + " from " + path + ", the file named by " + LIBRARY_PROPERTY
                + " (no other place tried): ";
        if (!file.isFile()) throw linkError(intro + (file.exists() ? "not a file" : "no such file"), null);
        try {
            System.load(path);
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            if (isNativeAccessRefusal(e)) throw nativeAccessRefused(e);
            throw linkError(intro + e.getMessage(), e);
        }
    }

    private static void loadSystem(String why) {
        try {
            System.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            if (isNativeAccessRefusal(e)) throw nativeAccessRefused(e);
            throw linkError("cannot load " + LIBRARY + " with System.loadLibrary (" + why + ", no other place tried): "
                    + withLibraryPath(e), e);
        }
    }

    private static void loadFromJar() {
        String os = System.getProperty("os.name");
        String arch = System.getProperty("os.arch");
        String platform = PelsamorviquePlatform.name(os, arch);
        String file = PelsamorviquePlatform.libraryFile(platform, LIBRARY);
        String resource = "native/" + platform + "/" + file;
        URL url = PelsamorviqueLoader.class.getResource("/" + resource);
        if (url == null) {
            loadSystemForMissingPlatform(os, arch, resource);
            return;
        }
        String intro = "cannot load " + LIBRARY + " from the copy of " + resource + " in " + codeSource() + " for os.name="
                + os + ", os.arch=" + arch + ": ";
        byte[] library = jarsLibrary(resource, intro);
        PelsamorviquePlaces tried = new PelsamorviquePlaces(intro, TMPDIR_PROPERTY);
        for (PelsamorviquePlaces.Place place : copyPlaces()) {
            Path path = null;
            try {
                path = place.locate.path();
                loadCopyIn(library, place.prepare.folder(path), file);
                return;
            } catch (IOException | UnsatisfiedLinkError | RuntimeException e) {
                if (isNativeAccessRefusal(e)) throw nativeAccessRefused(e);
                tried.passOver(place, path, e);
                // A folder named by quendralasvimotek.tmpdir that cannot be used, for any reason, ends the
                // search: who set it is told why, rather than served from elsewhere.
                if (place.isNamedBy(TMPDIR_PROPERTY)) throw tried.error("");
            }
        }
        throw tried.error(OR_LIBRARY);
    }

    /** What works wherever a copy cannot: the advice errors lead with or end with. */
    static final String LIBRARY_ADVICE = "point " + LIBRARY_PROPERTY
            + " at the library unpacked beforehand into a folder only root can change";
    private static final String OR_LIBRARY = ", or " + LIBRARY_ADVICE;

    /**
     * The library as the jar holds it, once its SHA-256 is the one the jar's index lists: a library
     * damaged on its way into the jar would crash the VM as it loads, and no folder would do better.
     */
    private static byte[] jarsLibrary(String resource, String intro) {
        byte[] library;
        byte[] index;
        try {
            library = PelsamorviqueJarEntries.read(resource);
            index = PelsamorviqueJarEntries.read(PLATFORMS);
        } catch (IOException | RuntimeException e) {
            throw linkError(intro + "the jar cannot be read (" + e + "), so no folder was tried; " + LIBRARY_ADVICE, e);
        }
        if (library == null) {
            throw linkError(intro + "the jar no longer holds it, so no folder was tried", null);
        }
        String name = resource.substring("native/".length());
        String expected = index == null ? null : PelsamorviqueJarEntries.index(index).get(name);
        String found = PelsamorviqueJarEntries.sha256(library);
        if (expected == null) {
            throw linkError(intro + "the jar's " + PLATFORMS + " lists no SHA-256 for " + name + ", so the copy cannot be"
                    + " checked (no folder tried); use the release's jar as it is" + OR_LIBRARY, null);
        }
        if (!expected.equals(found)) {
            throw linkError(intro + "the jar's " + resource + " is not the library it was built with: its SHA-256 is " + found
                    + " (" + library.length + " bytes), where " + PLATFORMS + " lists " + expected + " (no folder tried). A build"
                    + " that filtered or converted native/** as text (Maven resource filtering, a text-mode copy) or cut it"
                    + " short damages it: repack the jar with native/** copied unchanged" + OR_LIBRARY, null);
        }
        return library;
    }

    /** The temporary folder, then the cache folder. */
    private static List<PelsamorviquePlaces.Place> copyPlaces() {
        String origin = property(TMPDIR_PROPERTY) != null ? TMPDIR_PROPERTY : "java.io.tmpdir";
        return Arrays.asList(PelsamorviquePlaces.Place.temporaryFolder(origin, System.getProperty(origin)),
                PelsamorviquePlaces.Place.cacheFolder());
    }

    private static void loadCopyIn(byte[] library, Path folder, String file) throws IOException {
        UserPrincipal owner;
        try (PelsamorviqueCopy copy = PelsamorviqueCopy.extract(library, folder, file)) {
            System.load(copy.library().toString());
            owner = copy.owner();
        }
        // After the load, not between copying and loading: nothing may stand between the two. The
        // folder is one that passed the check, so the scan only ever looks where our copies go.
        PelsamorviqueStaleCopies.startScan(folder, owner, file);
    }

    /** Java 24 and later with --illegal-native-access=deny: no folder or file would do better. By name, for Java 8. */
    private static boolean isNativeAccessRefusal(Throwable e) {
        return e.getClass().getName().equals("java.lang.IllegalCallerException");
    }

    private static UnsatisfiedLinkError nativeAccessRefused(Throwable e) {
        return linkError("cannot load " + LIBRARY + ": this VM refuses native access to code on the class path (" + e
                + "); start it with --enable-native-access=ALL-UNNAMED", e);
    }

    private static void loadSystemForMissingPlatform(String os, String arch, String resource) {
        try {
            System.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            if (isNativeAccessRefusal(e)) throw nativeAccessRefused(e);
            throw linkError("no " + LIBRARY + " library for os.name=" + os + ", os.arch=" + arch + ": "
                    + codeSource() + " has " + whatTheJarCarries() + " (no " + resource
                    + "), and System.loadLibrary failed: " + withLibraryPath(e), e);
        }
    }

    /** The VM's message, and the path it searched when the message does not say. */
    private static String withLibraryPath(Throwable e) {
        String message = String.valueOf(e.getMessage());
        String path = System.getProperty("java.library.path");
        return message.contains("java.library.path") ? message : message + " (java.library.path: " + path + ")";
    }

    private static String codeSource() {
        CodeSource source = PelsamorviqueLoader.class.getProtectionDomain().getCodeSource();
        return source == null || source.getLocation() == null ? "the class path" : source.getLocation().toString();
    }

    /** What the jar's index says it carries, as a phrase for an error message. */
    private static String whatTheJarCarries() {
        byte[] index;
        try {
            index = PelsamorviqueJarEntries.read(PLATFORMS);
        } catch (IOException | RuntimeException e) {
            return "native libraries (its " + PLATFORMS + " is unreadable: " + e + ")";
        }
        if (index == null) return "no native libraries";
        Set<String> platforms = new LinkedHashSet<>();
        for (String path : PelsamorviqueJarEntries.index(index).keySet()) platforms.add(PelsamorviqueJarEntries.platformOf(path));
        return platforms.isEmpty() ? "no native libraries" : "native libraries for " + String.join(", ", platforms) + " only";
    }
}
