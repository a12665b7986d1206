// Checks each EPUB named on the command line with EPUBCheck, all in one Java
// start: after each one's messages a line "epubcheck-status: S FILE", S 0
// when it has no error and no warning. Exits 1 when any has one.
//
//   java -cp /usr/share/java/epubcheck.jar EpubcheckBatch.java FILE...
import com.adobe.epubcheck.tool.EpubChecker;

public class EpubcheckBatch {
    public static void main(String[] files) {
        boolean allPassed = true;
        for (String file : files) {
            int status = new EpubChecker().run(new String[] {file, "--failonwarnings"});
            System.err.flush();
            System.out.println("epubcheck-status: " + status + " " + file);
            System.out.flush();
            allPassed &= status == 0;
        }
        System.exit(allPassed ? 0 : 1);
    }
}
