// The two pictures along the bottom of the wizard: drawn to their size, and
// shown whatever page the wizard is on.
#include "TunerFixture.h"

#include "testing/ImageColours.h"

#include <QLabel>

namespace {

class WizardPictures : public TunerFixture {
protected:
    // The pictures of the window itself, outside its pages.
    QList<QLabel*> Pictures()
    {
        QList<QLabel*> pictures;
        for (QLabel* label : main->window()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (!label->pixmap().isNull())
                pictures << label;
        return pictures;
    }
};

TEST_F(WizardPictures, BothAreDrawnAndShownOnEveryPage)
{
    const QList<QLabel*> pictures = Pictures();
    ASSERT_EQ(pictures.size(), 2);
    for (int page : {0, 1, 9}) {
        ShowPage(page);
        for (QLabel* picture : pictures) {
            EXPECT_TRUE(picture->isVisibleTo(main->window())) << page;
            EXPECT_EQ(picture->pixmap().size(), picture->size());
            EXPECT_TRUE(main->window()->rect().contains(picture->geometry()));
            EXPECT_GT(testing_support::DistinctColours(picture->pixmap().toImage()), 4) << "not a blank picture";
        }
    }
    EXPECT_NE(pictures[0]->pixmap().toImage(), pictures[1]->pixmap().toImage());
}

}  // namespace
